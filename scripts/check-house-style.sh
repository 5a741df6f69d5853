#!/usr/bin/env bash
# Checks the house rules and prints what breaks them:
#  1. no header under packages/*/include declares a function whose name is
#     capitalised or camelCase (types are PascalCase, functions snake_case);
#  2. the host helpers that have one home are not written again elsewhere;
#  3. no import circle among the console's modules (frontend/src).
# Exit status 0 when all hold.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0

headers=$(find packages -path '*/include/*' -name '*.hpp' | sort)
# Type names declared anywhere in the headers: a capitalised name followed by
# "(" is then a constructor or a functional cast, not a function.
types=$(sed -E 's://.*$::' $headers | grep -ohE '\b(class|struct|enum class|enum|using)\s+[A-Z][A-Za-z0-9_]*' |
  awk '{print $NF}' | sort -u)
bad=$(for h in $headers; do
  sed -E 's/"([^"\\]|\\.)*"/""/g; s://.*$::' "$h" | grep -nE '\b([A-Z][A-Za-z0-9_]*|[a-z]+[A-Z][A-Za-z0-9_]*)\s*\(' |
    grep -oE '^[0-9]+:|\b([A-Z][A-Za-z0-9_]*|[a-z]+[A-Z][A-Za-z0-9_]*)\s*\(' | tr -d '( ' |
    awk -v f="$h" '/:$/{line=$0; next} {print f ":" line $0}'
done | while IFS= read -r hit; do
  name=${hit##*:}
  # C library calls (OpenSSL's X509_new, BIO_free ...) are not ours to name.
  [[ $name =~ ^[A-Z][A-Z0-9]*_ ]] && continue
  grep -qxF "$name" <<<"$types" || echo "$hit"
done)
if [[ -n "$bad" ]]; then
  echo "headers declaring functions that are not snake_case:"
  echo "$bad"
  status=1
fi

# Copies of helpers that live in nethttp (url.hpp: trim_space, ascii_lower;
# reverse_proxy.hpp: query_unescape), desktoppreview (strict_json.hpp) and
# desktopproxy (proxy.hpp: handles).
owned='packages/(desktopproxy|desktophost|desktoppreview|appcore|desktopapp|apiclient|hardware|storage)/(src|include)'
copies=$(grep -rnE 'std::tolower|c - .A. \+ .a.|json_sax<|sax_parse\(|formUnescape|form_unescape|hexValue|int hex_value|"/uploads/avatars/"' \
  packages apps --include='*.cpp' --include='*.hpp' | grep -E "^$owned" |
  grep -vE '^[^:]+:[0-9]+:\s*//' |
  grep -vE '^packages/desktoppreview/src/strict_json.cpp:|^packages/desktopproxy/src/proxy.cpp:.*"/uploads/avatars/"')
if [[ -n "$copies" ]]; then
  echo "helpers written again outside their home:"
  echo "$copies"
  status=1
fi
if ! node scripts/check-import-cycles.mjs frontend/src; then
  status=1
fi
[[ $status -eq 0 ]] && echo "house style: headers snake_case, no helper copies, no console import circles"
exit $status
