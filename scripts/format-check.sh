#!/usr/bin/env bash
# Fails when a C++ source file differs from what clang-format makes of it under .clang-format, and
# names each such file. To fix them: scripts/format-check.sh --fix (rewrites them in place).
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format || command -v clang-format-14) || {
  echo "clang-format is missing (scripts/install-deps.sh installs it)" >&2
  exit 2
}

mapfile -d '' sources < <(find src tests bench fuzz tools -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "${1:-}" = --fix ]; then
  "$format" -i "${sources[@]}"
  exit 0
fi

unformatted=()
for source in "${sources[@]}"; do
  "$format" --dry-run -Werror "$source" 2>/dev/null || unformatted+=("$source")
done
if [ ${#unformatted[@]} -ne 0 ]; then
  printf 'not formatted: %s\n' "${unformatted[@]}"
  echo "${#unformatted[@]} of ${#sources[@]} files differ from clang-format; see the first with: $format --dry-run ${unformatted[0]}"
  exit 1
fi
echo "all ${#sources[@]} C++ files formatted"
