#!/usr/bin/env bash
# Runs a command in a headless GNOME session of its own (not written yet).
exec "$@"
