#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# install_fresh.sh: installs the build into an empty scratch prefix for the other install tests.
# Usage: install_fresh.sh BUILD_DIR PREFIX
set -euo pipefail
source "$(dirname "$0")/helpers.sh"
rm -rf "$2"
install_into "$1" "$2"
