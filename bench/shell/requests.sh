#!/bin/sh
# What a point would write instead: move the server's requests from the request
# list into the request file with awk, the rest into a new list.
list=$1 req=$2 tmp=$3 addresses=$4
[ -f "$list" ] || exit 0
awk -v addr=" $addresses" -v req="$req" -v tmp="$tmp" 'BEGIN { RS = "\r\n" }
  { rec[NR % 3] = $0 }
  NR % 3 == 0 {
    node = rec[1]; line = rec[2]
    if (index(addr, " " node ".") > 0) {
      n = split(line, w, " ")
      for (i = 1; i <= n; i++) { r = w[i]; gsub("/", " !", r); printf "%s\r\n", r >> req }
    } else printf "%s\r\n%s\r\n\r\n", node, line > tmp
  }' "$list" && mv "$tmp" "$list"
