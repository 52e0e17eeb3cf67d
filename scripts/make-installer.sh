#!/usr/bin/env bash
# Makes the Windows installer (NSIS) of a deployable folder of the Windows
# build: every file in it is installed, and the uninstaller removes exactly
# those files again.
#
#   bash scripts/make-installer.sh DEPLOY_DIR VERSION OUTPUT.exe
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 DEPLOY_DIR VERSION OUTPUT.exe" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
deploy=$(cd "$1" && pwd)
version=$2
output=$3

if [ ! -f "$deploy/larkeno_launcher.exe" ]; then
  echo "make-installer: $deploy has no larkeno_launcher.exe" >&2
  exit 1
fi
# The version resource takes four numbers of 16 bits: the version's own
# three and 0 (a pre-release or build suffix is left out there).
if [[ ! $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)([-+][0-9A-Za-z.+-]*)?$ ]]; then
  echo "make-installer: \"$version\" is not a version like 1.2.3" >&2
  exit 1
fi
for n in "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}"; do
  if [ "${#n}" -gt 5 ] || [ "$n" -gt 65535 ]; then
    echo "make-installer: $version has a number above 65535" >&2
    exit 1
  fi
done
quad="$((10#${BASH_REMATCH[1]})).$((10#${BASH_REMATCH[2]})).$((10#${BASH_REMATCH[3]})).0"

command -v makensis >/dev/null || { echo "make-installer: makensis is missing (Debian's nsis)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A text inside NSIS double quotes.
nsis_text() { local s=${1//\$/\$\$}; printf '%s' "${s//\"/\$\\\"}"; }
# A path below the deployable folder, Windows style.
win_rel() { local s=$1; printf '%s' "${s//\//\\}"; }

{
  while IFS= read -r -d '' dir; do
    rel=${dir#"$deploy"}; rel=${rel#/}
    if [ -z "$rel" ]; then target='$INSTDIR'; else target="\$INSTDIR\\$(nsis_text "$(win_rel "$rel")")"; fi
    files=()
    while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$dir" -mindepth 1 -maxdepth 1 -type f -print0 | sort -z)
    [ ${#files[@]} -eq 0 ] && continue
    printf 'SetOutPath "%s"\n' "$target"
    for f in "${files[@]}"; do printf 'File "%s"\n' "$(nsis_text "$f")"; done
  done < <(find "$deploy" -type d -print0 | sort -z)
} >"$work/files.nsh"

{
  while IFS= read -r -d '' f; do
    rel=${f#"$deploy/"}
    printf 'Delete "$INSTDIR\\%s"\n' "$(nsis_text "$(win_rel "$rel")")"
  done < <(find "$deploy" -type f -print0 | sort -z)
  # Folders deepest first; RMDir leaves a folder that is not empty.
  while IFS= read -r -d '' dir; do
    rel=${dir#"$deploy/"}
    printf 'RMDir "$INSTDIR\\%s"\n' "$(nsis_text "$(win_rel "$rel")")"
  done < <(find "$deploy" -mindepth 1 -type d -print0 | sort -rz)
} >"$work/unfiles.nsh"

# The installed files, as the installer records them for the next update,
# and the test of membership that the next update makes against its own.
{
  while IFS= read -r -d '' f; do win_rel "${f#"$deploy/"}"; printf '\r\n'; done < <(find "$deploy" -type f -print0 | sort -z)
} | iconv -f UTF-8 -t UTF-16LE >"$work/installed-files.txt"
{
  echo '; $R0: a path below the install folder; $R1: 1 when this version installs it.'
  echo 'Function IsInThisVersion'
  echo '  StrCpy $R1 1'
  while IFS= read -r -d '' f; do
    printf '  StrCmp $R0 "%s" done\n' "$(nsis_text "$(win_rel "${f#"$deploy/"}")")"
  done < <(find "$deploy" -type f -print0 | sort -z)
  echo '  StrCpy $R1 0'
  echo '  done:'
  echo 'FunctionEnd'
} >"$work/list.nsh"

bash "$root/scripts/windows-icon.sh" "$root/launcher/resources/images/logo.png" "$work/larkeno.ico"

# With a certificate, the uninstaller is signed as the installer writes it,
# and the installer once made.
sign=()
if [ -n "${LARKENO_SIGN_PKCS12:-}" ]; then
  sign=("-DSIGN_COMMAND=bash \"$root/scripts/windows-sign.sh\"")
fi

mkdir -p "$(dirname "$output")"
output=$(cd "$(dirname "$output")" && pwd)/$(basename "$output")
makensis -V2 -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DVERSION_QUAD=$quad" \
  "-DFILES_NSH=$work/files.nsh" "-DUNFILES_NSH=$work/unfiles.nsh" "-DLIST_NSH=$work/list.nsh" \
  "-DFILE_LIST=$work/installed-files.txt" "-DICON=$work/larkeno.ico" "-DOUTFILE=$output" ${sign[@]+"${sign[@]}"} \
  "$root/packaging/windows/launcher.nsi"
bash "$root/scripts/windows-sign.sh" "$output"
echo "installer: $output ($(du -h "$output" | cut -f1))"
