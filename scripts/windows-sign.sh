#!/usr/bin/env bash
# Signs Windows programs in place (Authenticode, with Debian's osslsigncode)
# when the build is given a certificate; without one it does nothing.
#   LARKENO_SIGN_PKCS12         the certificate and its key (.pfx / .p12)
#   LARKENO_SIGN_PASSWORD_FILE  the file holding its password, if it has one
#   LARKENO_SIGN_TIMESTAMP_URL  a timestamp server, if wanted
#
#   bash scripts/windows-sign.sh FILE.exe...
set -euo pipefail
[ -n "${LARKENO_SIGN_PKCS12:-}" ] || exit 0
command -v osslsigncode >/dev/null || { echo "windows-sign: osslsigncode is missing (Debian's osslsigncode)" >&2; exit 1; }
args=(-pkcs12 "$LARKENO_SIGN_PKCS12" -h sha256 -n "Larkeno Launcher")
[ -n "${LARKENO_SIGN_PASSWORD_FILE:-}" ] && args+=(-readpass "$LARKENO_SIGN_PASSWORD_FILE")
[ -n "${LARKENO_SIGN_TIMESTAMP_URL:-}" ] && args+=(-ts "$LARKENO_SIGN_TIMESTAMP_URL")
for file in "$@"; do
  rm -f "$file.signed"
  osslsigncode sign "${args[@]}" -in "$file" -out "$file.signed" >/dev/null
  mv "$file.signed" "$file"
done
