#!/usr/bin/env bash
# Prints the newest GLIBC_x.y symbol version that any of the given ELF files needs (objdump -T).
set -euo pipefail
for f in "$@"; do
  [ -f "$f" ] || { echo "glibc-needed: $f is missing" >&2; exit 1; }
  objdump -T "$f"
done | grep -o 'GLIBC_2\.[0-9.]*' | sed 's/^GLIBC_//' | sort -uV | tail -n1
