#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh) and starts Tavelin.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Registers the tavelin:// link handler for this user (no root needed).
if [ -x scripts/install-desktop-entry.sh ]; then scripts/install-desktop-entry.sh || true; fi
exec build/tavelin
