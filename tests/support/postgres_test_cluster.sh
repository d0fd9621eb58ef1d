#!/usr/bin/env bash
# The PostgreSQL cluster a CTest run shares among its test programs (fixture "postgres_cluster"):
#   postgres_test_cluster.sh start FOLDER   initdb into FOLDER, serve on a Unix socket there only (no TCP)
#   postgres_test_cluster.sh stop FOLDER    stop it and remove FOLDER
# Under root the cluster runs as the postgres system user (PostgreSQL refuses root). Without PostgreSQL's
# server programs it does nothing, and the tests that need a cluster skip. A test program run on its own
# starts a cluster of its own instead (tests/support/postgres_cluster.h).
set -euo pipefail
action=$1
folder=$2

bin=
for version in 15 16 17; do
  if [ -x "/usr/lib/postgresql/$version/bin/initdb" ]; then bin=/usr/lib/postgresql/$version/bin; break; fi
done

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop() {
  if [ -n "$bin" ] && [ -d "$folder/data" ]; then
    as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$folder"
}

case "$action" in
  start)
    [ -n "$bin" ] || exit 0
    stop
    mkdir -m 700 "$folder"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$folder"; fi
    if ! as_owner "$bin/initdb" -D "$folder/data" -U quorvane --auth=trust --encoding=UTF8 --locale=C --no-sync \
        >"$folder/setup.log" 2>&1 ||
       ! as_owner "$bin/pg_ctl" -D "$folder/data" \
        -o "-c listen_addresses='' -k $folder -c fsync=off -c synchronous_commit=off -c max_connections=1000" \
        -l "$folder/server.log" -w -t 180 start >>"$folder/setup.log" 2>&1; then
      cat "$folder/setup.log" "$folder/server.log" 2>/dev/null || true
      stop
      exit 1
    fi
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|stop FOLDER" >&2
    exit 2
    ;;
esac
