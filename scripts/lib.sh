# Shared by scripts/run and scripts/test: install what is missing, then configure and build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local wanted missing=()
  wanted=$(grep -v '^\s*#' "$ROOT/scripts/packages.txt" | grep -v '^\s*$')
  for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

jobs() { nproc 2>/dev/null || echo 2; }

# Qt and the single-instance gate want a private runtime folder (mode 0700); a shell started without a
# login session (ssh, su, a container) has none, so every script that starts the program or its tests
# gives it one inside the build tree.
use_private_runtime_dir() {
  export XDG_RUNTIME_DIR="$BUILD/xdg-runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

build_native() {
  cmake --preset linux >/dev/null
  cmake --build --preset linux -j "$(jobs)"
}

# The Qt-free modules once more with clang++, which rejects what g++ lets pass.
build_clang_check() {
  cmake --preset linux-clang >/dev/null
  cmake --build --preset linux-clang -j "$(jobs)"
}

build_windows_leg() {
  cmake --preset windows-wine >/dev/null
  cmake --build --preset windows-wine -j "$(jobs)"
}
