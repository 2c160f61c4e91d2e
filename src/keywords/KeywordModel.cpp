#include "KeywordModel.h"
