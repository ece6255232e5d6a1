#!/usr/bin/env bash
# Makes the locales the tests run in, in the host's locale archive, or with
# localedef options (--big-endian --prefix=SYSROOT) in another system's.
#   Usage: scripts/make-locales.sh [LOCALEDEF-OPTION...]
set -euo pipefail
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo

# Whether the archive holds the locale, its codeset spelled either way
# ("UTF-8" or "utf8").
listed() {
  localedef "${options[@]}" --list-archive 2>/dev/null | grep -qix "$(echo "$1" | sed 's/-//g')"
}

# make_locale <name> <input> <charmap>
make_locale() {
  local name=$1 input=$2 charmap=$3
  listed "$name" && return 0
  # Non-ASCII charmaps (Shift_JIS, Big5) draw warnings; -c keeps the result,
  # with a status that says nothing: the archive is asked instead.
  $SUDO localedef "${options[@]}" -c -i "$input" -f "$charmap" "$name" || true
  if ! listed "$name"; then
    echo "make-locales.sh: the locale $name could not be made" >&2
    return 1
  fi
}
options=("$@")
make_locale ja_JP.eucJP ja_JP EUC-JP
make_locale ja_JP ja_JP EUC-JP
make_locale ja_JP.UTF-8 ja_JP UTF-8
make_locale ja_JP.SJIS ja_JP SHIFT_JIS
make_locale zh_TW.Big5 zh_TW BIG5
make_locale es_ES.ISO-8859-1 es_ES ISO-8859-1
make_locale es_ES es_ES ISO-8859-1
make_locale es_ES.UTF-8 es_ES UTF-8
make_locale en_US en_US ISO-8859-1
make_locale en_US.UTF-8 en_US UTF-8
make_locale de_DE.ISO-8859-15@euro de_DE@euro ISO-8859-15
make_locale de_DE.ISO-8859-15 de_DE ISO-8859-15
