#!/bin/sh
# The stand-in launcher @VERSION@ of `make run`: says that it started, and where.
echo "ZUMREK launcher @VERSION@ (demo) started in $(pwd)"
