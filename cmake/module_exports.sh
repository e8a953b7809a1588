#!/bin/sh
# module_exports.sh <nm> <module> <out>: what a program that loads the module must export to it.
# <out>.ld names, for the program's link, every symbol of the program's own (namespace qov) that
# the module takes from outside itself, so that the archives holding them are linked in;
# <out>.list is the dynamic list that exports them, and the module's unique objects of the
# program's own (an inline function's static, for one), so that the two share one of each.
set -e
nm="$1" module="$2" out="$3"
"$nm" -D --undefined-only "$module" | awk '$1 == "U" && $2 ~ /3qov/ { print $2 }' | sort -u > "$out.own"
"$nm" -D --defined-only "$module" | awk '($2 == "u" || $2 == "V") && $3 ~ /3qov/ { print $3 }' | sort -u > "$out.unique"
{ echo "EXTERN("; sed 's/^/  /' "$out.own"; echo ")"; } > "$out.ld.tmp"
{ echo "{"; cat "$out.own" "$out.unique" | sort -u | sed 's/^\(.*\)$/  \1;/'; echo "};"; } > "$out.list.tmp"
mv "$out.ld.tmp" "$out.ld"
mv "$out.list.tmp" "$out.list"
rm -f "$out.own" "$out.unique"
