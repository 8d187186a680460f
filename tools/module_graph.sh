#!/bin/sh
# The module dependency graph of the sources: which folders each folder's
# code (tests left out) includes headers from, with the headers named.
#   tools/module_graph.sh [source directory]         one line per edge
#   tools/module_graph.sh --short [source directory] one line per folder
#   tools/module_graph.sh --dot [source directory]   Graphviz
set -eu
mode=edges
case "${1:-}" in
  --dot | --short)
    mode=${1#--}
    shift
    ;;
esac
src=${1:-$(dirname "$0")/..}
cd "$src"
modules="core modem ax25 monitor ui config remote vektest radio pc tools"
edges=$(for m in $modules; do
  [ -d "$m" ] || continue
  for f in "$m"/*.cpp "$m"/*.h; do
    [ -f "$f" ] || continue
    case "$f" in *_test.cpp | *_fixture.h) continue ;; esac
    sed -n 's|^#include "\([a-z0-9_]*\)/\([^"]*\)".*|\1 \1/\2|p' "$f" | while read -r to header; do
      if [ "$to" != "$m" ] && [ "$to" != tests ]; then echo "$m $to $header"; fi
    done
  done
done | sort -u)
if [ $mode = short ]; then
  echo "$edges" | awk 'NF && $2 != last[$1] {
      if (!($1 in to)) order[++count] = $1
      to[$1] = to[$1] " " $2
      last[$1] = $2
    }
    END { for (i = 1; i <= count; i++) printf "%-8s ->%s\n", order[i], to[order[i]] }'
elif [ $mode = dot ]; then
  echo "digraph modules {"
  echo "$edges" | awk 'NF { n[$1" "$2]++ } END { for (e in n) { split(e, p, " "); printf "  %s -> %s;\n", p[1], p[2] } }' | sort
  echo "}"
else
  echo "$edges" | awk 'NF {
      key = $1 " -> " $2
      if (!(key in h)) order[++count] = key
      h[key] = h[key] " " $3
    }
    END { for (i = 1; i <= count; i++) printf "%-18s%s\n", order[i], h[order[i]] }'
fi
