#!/usr/bin/env bash
# Runs a Windows test executable under Wine with a prefix kept inside the build tree.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build/windows/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec timeout "${NORVANE_WINE_TIMEOUT:-180}" /usr/lib/wine/wine64 "$@"
