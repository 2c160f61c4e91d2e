#pragma once
// The encrypted container codec (TCrypt / TEncryption). Filled in by the codec work.
