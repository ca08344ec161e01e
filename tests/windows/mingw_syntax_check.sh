#!/usr/bin/env bash
# Compiles one source for 64-bit Windows with mingw-w64, syntax only; the
# arguments are the compiler's. Skips (77) when mingw-w64's g++ is missing.
# Usage: mingw_syntax_check.sh <compiler arguments...> <source>
compiler=x86_64-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || { echo "SKIP: $compiler is not installed"; exit 77; }
exec "$compiler" -fsyntax-only "$@"
