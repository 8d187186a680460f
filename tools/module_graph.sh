#!/bin/sh
# The module dependency graph of the sources: which folders each folder's
# code (tests left out) depends on, through the headers it includes and,
# given a build directory, through the symbols its objects use from the
# objects of other folders. A folder with its subfolders is one module.
#   tools/module_graph.sh [BUILD]          one line per edge, headers and symbols named
#   tools/module_graph.sh --short [BUILD]  one line per folder, leaf edges left out
#   tools/module_graph.sh --dot [BUILD]    Graphviz, leaf edges left out
#   tools/module_graph.sh --check BUILD    exit 1 naming every edge outside the
#                                          allowed graph below
# A leaf header includes nothing of the program but other leaf headers; it
# may be included from anywhere. A leaf helper is a FOLDER/NAME.cpp with a
# leaf header FOLDER/NAME.h that uses nothing of the program but other leaf
# helpers; it may be called from anywhere.
set -eu
mode=edges
case "${1:-}" in
  --dot | --short | --check)
    mode=${1#--}
    shift
    ;;
esac
build=${1:-}
if [ $mode = check ] && [ -z "$build" ]; then
  echo "usage: $0 --check BUILD" >&2
  exit 2
fi
if [ -n "$build" ]; then
  build=$(cd "$build" && pwd)
  [ -d "$build/CMakeFiles" ] || {
    echo "$0: $build is not a build directory" >&2
    exit 2
  }
fi
cd "$(dirname "$0")/.."

modules="pc radio modem ax25 monitor remote config ui core host vektest tools"

# The target graph, one layer over the next: pc < modem < ax25 < {monitor,
# remote, config} < ui < core < host; ui calls back into core only for the
# service pass of its waits; vektest and tools are programs of their own.
# FROM -> TO... allows the edges whole; FROM -> TO: ONLY... only through
# those headers, defining sources or symbols (a function by its plain name);
# FROM * is every folder.
allowed='
*       -> config: Settings
radio   -> pc
modem   -> pc
ax25    -> pc modem
monitor -> pc modem ax25
remote  -> pc modem ax25
config  -> pc modem ax25
ui      -> pc modem ax25 monitor remote config
ui      -> core: core/vek.h service_poll
core    -> pc radio modem ax25 monitor remote config ui
host    -> pc radio modem ax25 monitor remote config ui core
vektest -> pc radio
vektest -> modem: modem/modem_lines.h modem/pit.cpp modem/ptt.cpp modem/modem_lines.cpp
tools   -> pc radio modem ax25 monitor remote config ui core
'

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Every source of the program's folders, tests and test fixtures left out.
for m in $modules; do
  [ -d "$m" ] && find "$m" -type f \( -name '*.cpp' -o -name '*.h' \)
done | grep -v -e '_test\.cpp$' -e '_fixture\.h$' | sort >"$tmp/sources"

# FILE HEADER for every include of the program's own headers.
while read -r f; do
  sed -n 's|^#include "\([a-z0-9_]*/[^"]*\)".*|\1|p' "$f" | while read -r h; do
    case "$h" in tests/*) continue ;; esac
    echo "$f $h"
  done
done <"$tmp/sources" >"$tmp/includes"

# Leaf headers: a fixed point over the headers' own includes.
awk '
  FNR == NR { if ($1 ~ /\.h$/) { header[$1] = 1; uses[$1] = uses[$1] " " $2 } next }
  $1 ~ /\.h$/ { header[$1] = 1 }
  END {
    for (h in header) leaf[h] = 1
    do {
      changed = 0
      for (h in leaf) {
        n = split(uses[h], u, " ")
        for (i = 1; i <= n; i++) if (!(u[i] in leaf)) { delete leaf[h]; changed = 1; break }
      }
    } while (changed)
    for (h in leaf) print h
  }' "$tmp/includes" "$tmp/sources" | sort >"$tmp/leaf_headers"

# Include edges: FROM TO include HEADER FILE LEAF
awk '
  FNR == NR { leaf[$1] = 1; next }
  {
    split($1, a, "/"); split($2, b, "/")
    if (a[1] != b[1]) print a[1], b[1], "include", $2, $1, ($2 in leaf) ? 1 : 0
  }' "$tmp/leaf_headers" "$tmp/includes" >"$tmp/edges"

if [ -n "$build" ]; then
  # One object per program source (a source built into two targets counts once).
  find "$build/CMakeFiles" -path '*.dir/*' -name '*.cpp.o' | sort | awk '
    FNR == NR { source[$1] = 1; next }
    { s = $0; sub(/^.*\.dir\//, "", s); sub(/\.o$/, "", s); if (s in source) print s, $0 }' "$tmp/sources" - |
    sort -u -k1,1 >"$tmp/objects"
  # SOURCE D|V|U SYMBOL (mangled): code and data defined, and undefined uses.
  while read -r s o; do
    nm --defined-only "$o" | awk -v s="$s" '$2 == "T" { print s, "D", $3 } $2 ~ /^[DBRG]$/ { print s, "V", $3 }'
    nm --undefined-only "$o" | awk -v s="$s" '{ print s, "U", $2 }'
  done <"$tmp/objects" >"$tmp/symbols"
  awk '$2 == "U" { print $3 }' "$tmp/symbols" | sort -u >"$tmp/mangled"
  c++filt <"$tmp/mangled" | paste -d ' ' "$tmp/mangled" - >"$tmp/demangled"
  # Call edges: FROM TO call SYMBOL FILE->DEFINER LEAF
  awk '
    FILENAME == ARGV[1] { leafh[$1] = 1; next }
    FILENAME == ARGV[2] { m = $1; $1 = ""; name[m] = substr($0, 2); next }
    { source[$1] = 1 }
    $2 == "D" || $2 == "V" { definer[$3] = $1; if ($2 == "V") data[$3] = 1; next }
    { use[++n] = $1 " " $3; uses[$1] = uses[$1] " " $3 }
    END {
      for (s in source) {
        h = s; sub(/\.cpp$/, ".h", h)
        if (h in leafh) helper[s] = 1
      }
      do {
        changed = 0
        for (s in helper) {
          k = split(uses[s], u, " ")
          for (i = 1; i <= k; i++)
            if ((u[i] in definer) && !(definer[u[i]] in helper)) { delete helper[s]; changed = 1; break }
        }
      } while (changed)
      for (i = 1; i <= n; i++) {
        split(use[i], p, " ")
        if (!(p[2] in definer)) continue
        d = definer[p[2]]
        split(p[1], a, "/"); split(d, b, "/")
        if (a[1] == b[1]) continue
        sym = (p[2] in name) ? name[p[2]] : p[2]
        sub(/\(.*/, "", sym)
        gsub(/ /, "", sym)
        print a[1], b[1], (p[2] in data) ? "use" : "call", sym, p[1] "->" d, (d in helper) ? 1 : 0
      }
    }' "$tmp/leaf_headers" "$tmp/demangled" "$tmp/symbols" >>"$tmp/edges"
fi
sort -u "$tmp/edges" -o "$tmp/edges"

# FROM TO in the order of the module list, counting edges that are not leaf.
order() {
  awk -v modules="$modules" 'BEGIN { n = split(modules, m, " "); for (i = 1; i <= n; i++) rank[m[i]] = i }
    { print rank[$1] + 0, rank[$2] + 0, $0 }' | sort -n -k1,1 -k2,2 -s | cut -d ' ' -f 3-
}

case $mode in
  short)
    awk '!$6' "$tmp/edges" | order | awk '
      $2 != last[$1] {
        if (!($1 in to)) list[++count] = $1
        to[$1] = to[$1] " " $2
        last[$1] = $2
      }
      END { for (i = 1; i <= count; i++) printf "%-8s ->%s\n", list[i], to[list[i]] }'
    ;;
  dot)
    echo "digraph modules {"
    awk '!$6 { print "  " $1 " -> " $2 ";" }' "$tmp/edges" | sort -u
    echo "}"
    ;;
  edges)
    order <"$tmp/edges" | awk '
      {
        key = $1 " -> " $2
        if (!(key in h)) list[++count] = key
        what = $4
        if ($6) what = what "(leaf)"
        if (index(h[key] " ", " " what " ") == 0) h[key] = h[key] " " what
      }
      END { for (i = 1; i <= count; i++) printf "%-20s%s\n", list[i], h[list[i]] }'
    ;;
  check)
    echo "$allowed" >"$tmp/allowed"
    awk '
      FNR == NR {
        if ($3 ~ /:$/) {
          to = substr($3, 1, length($3) - 1)
          ok[$1 " " to] = 1
          for (i = 4; i <= NF; i++) only[$1 " " to] = only[$1 " " to] " " $i " "
        } else for (i = 3; i <= NF; i++) ok[$1 " " $i] = 1
        next
      }
      $6 { next }
      {
        key = $1 " " $2
        split($5, f, "->")
        if (!(key in ok)) key = "* " $2
        if (key in ok && (!(key in only) || index(only[key], " " $4 " ") || index(only[key], " " f[2] " "))) next
        printf "%s -> %s: %s %s (%s)\n", $1, $2, $3, $4, $5
        bad = 1
      }
      END { exit bad }' "$tmp/allowed" "$tmp/edges" || {
      echo "module_graph: edges outside the allowed graph" >&2
      exit 1
    }
    ;;
esac
