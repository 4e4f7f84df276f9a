#!/usr/bin/env bash
# End-to-end tests (bash e2e/run.sh [test files]): each test file starts its own X server
# (Xvfb), WebKitWebDriver and the real application (build/corvessa, or
# $CORVESSA_BUILD_DIR/corvessa) with a temporary HOME.
# Screenshots of failures land in e2e/artifacts/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
build_dir="${CORVESSA_BUILD_DIR:-$here/../build}"
if [ ! -x "$build_dir/corvessa" ]; then
  echo "e2e: $build_dir/corvessa is missing; build the application first" >&2
  exit 1
fi
for tool in Xvfb WebKitWebDriver node; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is not installed" >&2; exit 1; }
done
[ -d node_modules/selenium-webdriver ] || npm ci --no-audit --no-fund
rm -rf artifacts && mkdir -p artifacts
export CORVESSA_BUILD_DIR="$(cd "$build_dir" && pwd)"
# The files named (from the project's root or from e2e/), else all of them; one at a time:
# each brings up a whole desktop session.
files=()
for f in "$@"; do files+=("${f#e2e/}"); done
[ "${#files[@]}" -gt 0 ] || files=(tests/*.test.mjs)
exec node --test --test-concurrency=1 --test-reporter=spec "${files[@]}"
