#!/usr/bin/env bash
# The page's tools: checks that the Node.js on PATH is one they run on (the "engines" of
# web/package.json), then runs npm ci when web/node_modules is older than the lock file or was
# installed under another Node.js version (npm leaves out the packages a Node version cannot run).
set -euo pipefail
web=$(cd "$(dirname "$0")/../../web" && pwd)
npm=${NPM:-npm}
wanted=$(sed -n 's/^ *"node": *">=\([0-9.]*\)".*/\1/p' "$web/package.json")
if [ -z "$wanted" ]; then
  echo "page: web/package.json names no minimum Node.js version (engines.node \">=X.Y\")" >&2
  exit 1
fi
if ! command -v node >/dev/null 2>&1 || ! command -v "$npm" >/dev/null 2>&1; then
  echo "page: the page tools need Node.js >= $wanted with npm, and node or npm is not on PATH" >&2
  echo "page: install Debian's nodejs and npm packages (make deps does) and try again" >&2
  exit 1
fi
have=$(node --version)
if [ "$(printf '%s\n%s\n' "$wanted" "${have#v}" | sort -V | head -n 1)" != "$wanted" ]; then
  echo "page: $(command -v node) is Node.js $have; the page tools need Node.js >= $wanted" >&2
  echo "page: put a newer node first on PATH (Debian 12's nodejs package is new enough)" >&2
  exit 1
fi
stamp=$web/node_modules/.zumrek-node-version
if [ "$web/node_modules/.package-lock.json" -nt "$web/package-lock.json" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$have" ]; then
  exit 0
fi
echo "page: npm ci under Node.js $have ($(command -v node))"
(cd "$web" && "$npm" ci --no-audit --no-fund --loglevel=error)
echo "$have" > "$stamp"
