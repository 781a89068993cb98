#!/bin/sh
echo "archiver: $*"; sleep 0.6
