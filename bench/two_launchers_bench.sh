#!/usr/bin/env bash
# Two launchers on one data directory, over a local nginx on loopback.
#
#   bash bench/two_launchers_bench.sh
#
# Builds a Release configuration in build/bench, packs a small Java runtime
# archive (a 16 MiB module file and bin/java), writes the Adoptium answer
# for it and a 16 MiB file, serves them with nginx on 127.0.0.1 (the file at
# 8 MiB/s and the archive at 32 MiB/s, so that two transfers overlap) and
# prints the figures of two_launchers_bench run (see its header): settings
# saves and reads of two processes, two launches installing one runtime,
# and a download that a second process joins and is killed in.
# Environment: SAVES (400 per process), RUNS (7), KEEP=1 (keep the
# temporary directory).

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
source "$here/common.sh"

SAVES=${SAVES:-400}
RUNS=${RUNS:-7}

bench_build two_launchers_bench
bench="$build/bench/two_launchers_bench"
bench_workdir larkeno-two-launchers

port=$(nginx_free_port)
base="http://127.0.0.1:$port"
runtime="$work/jdk/jdk-21.0.5+11-jre"
mkdir -p "$runtime/bin" "$runtime/lib" "$work/www/java"
printf '#!/bin/sh\necho java\n' >"$runtime/bin/java"
chmod +x "$runtime/bin/java"
head -c $((16 << 20)) /dev/urandom >"$runtime/lib/modules"
tar -C "$work/jdk" -czf "$work/www/java/OpenJDK21U-jre_x64_linux.tar.gz" "jdk-21.0.5+11-jre"
"$bench" generate "$work/www" "$base"

NGINX_SERVER_EXTRA='    location /files/ { limit_rate 8m; }
    location /java/ { limit_rate 32m; }'
nginx_start "$work" "$work/www" "$port"
echo "== nginx $nginx_pid on $base; $SAVES saves per process, $RUNS runs"
"$bench" run "$work" "$base" "$SAVES" "$RUNS"
