#!/usr/bin/env bash
# A throwaway PostgreSQL cluster on 127.0.0.1 for the tests:
#
#   postgres_cluster.sh start DIR    a fresh cluster; DIR/uri, DIR/port
#   postgres_cluster.sh restart DIR  the same cluster again, on the same port
#   postgres_cluster.sh stop DIR     stops it and removes its files and DIR
#
# DIR only holds what the tests read (uri, port) and what this script needs
# again (datadir, bindir, lock); the cluster's files live in a folder of their
# own under /tmp, which the postgres user can reach even when DIR is in a
# build tree it cannot enter. PostgreSQL refuses to run as root, so as root
# the server's programs run as postgres; as anyone else, as that user.
# Durability is switched off (fsync, full page writes): the data is thrown
# away after the run, and the tests go several times faster. The benchmarks
# set VARNELO_PG_DURABLE=1 for a server that commits as a real one does.
set -euo pipefail

fail() {
  echo "postgres_cluster.sh: $*" >&2
  exit 1
}

usage() {
  fail "usage: postgres_cluster.sh start|restart|stop DIR"
}

[ $# -eq 2 ] || usage
command=$1
dir=$2
[ -n "$dir" ] || usage

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 ||
    fail "running as root needs the user postgres (PostgreSQL refuses to run as root)"
  as_owner=(runuser -u postgres --)
fi

# Runs a server program as the cluster's owner, from a folder it can enter.
run() {
  (cd /tmp && "${as_owner[@]}" "$@")
}

# The folder with initdb and pg_ctl: the newest server installed under
# /usr/lib/postgresql, else pg_config's (which may name the client's only),
# else whatever PATH gives.
find_bindir() {
  local candidate
  while read -r candidate; do
    if [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ]; then
      echo "$candidate"
      return
    fi
  done < <(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -t/ -k5,5 -V -r)
  if command -v pg_config >/dev/null; then
    candidate=$(pg_config --bindir)
    if [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ]; then
      echo "$candidate"
      return
    fi
  fi
  if command -v initdb >/dev/null && command -v pg_ctl >/dev/null; then
    dirname "$(command -v initdb)"
    return
  fi
  fail "no PostgreSQL server programs (initdb, pg_ctl) found; install the package postgresql"
}

# A loopback port nothing listens on now. Another program may still take it
# before the server does; start tries again with another port then.
free_port() {
  if [ -x /usr/bin/python3 ]; then
    /usr/bin/python3 -c '
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
  else
    echo $((20000 + RANDOM % 30000))
  fi
}

# Prints the end of the server's log, which says why it would not start.
show_log() {
  if [ -f "$1" ]; then
    echo "--- end of the server's log ($1):" >&2
    tail -n 20 "$1" >&2
  fi
}

# Stops a cluster left in DIR by an earlier run, if any, and removes its files.
stop_cluster() {
  [ -f "$dir/datadir" ] || return 0
  local data bindir
  data=$(cat "$dir/datadir")
  bindir=$(cat "$dir/bindir" 2>/dev/null || true)
  # Only a folder this script made is ever removed.
  case "$data" in
    /tmp/varnelo-pg.*) ;;
    *) fail "$dir/datadir names $data, not a cluster folder of this script" ;;
  esac
  if [ -f "$data/pgdata/postmaster.pid" ]; then
    [ -n "$bindir" ] || bindir=$(find_bindir)
    run "$bindir/pg_ctl" -D "$data/pgdata" -m immediate stop >/dev/null ||
      echo "postgres_cluster.sh: the server in $data did not stop cleanly" >&2
  fi
  rm -rf "$data"
}

# The files of this script in DIR (the folder itself may be anybody's).
remove_files() {
  rm -f "$dir/uri" "$dir/port" "$dir/datadir" "$dir/bindir" "$dir/lock"
}

start() {
  stop_cluster
  remove_files
  mkdir -p "$dir" || fail "cannot make $dir"

  local bindir data
  bindir=$(find_bindir)
  data=$(mktemp -d /tmp/varnelo-pg.XXXXXX) || fail "cannot make a folder under /tmp"
  # Written at once, so that a failed start below is still cleaned up by
  # the next start or stop.
  echo "$data" >"$dir/datadir"
  echo "$bindir" >"$dir/bindir"
  if [ ${#as_owner[@]} -gt 0 ]; then
    chown postgres: "$data" || fail "cannot give $data to postgres"
  fi

  if ! run "$bindir/initdb" -D "$data/pgdata" -U postgres --auth-local=trust --auth-host=trust \
    -E UTF8 --locale=C --no-sync >"$data/initdb.log" 2>&1; then
    cat "$data/initdb.log" >&2
    fail "initdb failed in $data/pgdata"
  fi

  local durable=off
  if [ "${VARNELO_PG_DURABLE:-0}" = 1 ]; then durable=on; fi
  local attempt port
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    rm -f "$data/server.log"
    run tee -a "$data/pgdata/postgresql.conf" >/dev/null <<EOF
# Set by postgres_cluster.sh (the last setting of a name wins).
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$data'
max_connections = 200
fsync = $durable
synchronous_commit = $durable
full_page_writes = $durable
EOF
    if run "$bindir/pg_ctl" -D "$data/pgdata" -l "$data/server.log" -w -t 60 start >/dev/null; then
      echo "postgresql://postgres@127.0.0.1:$port/postgres" >"$dir/uri"
      echo "$port" >"$dir/port"
      : >"$dir/lock"
      echo "PostgreSQL on 127.0.0.1:$port, files in $data"
      return 0
    fi
    if ! grep -q "could not bind" "$data/server.log" 2>/dev/null; then
      break
    fi
    echo "postgres_cluster.sh: port $port was taken, trying another (attempt $attempt)" >&2
  done
  show_log "$data/server.log"
  fail "the server in $data did not start"
}

restart() {
  [ -f "$dir/datadir" ] || fail "no cluster in $dir (start one first)"
  local data bindir
  data=$(cat "$dir/datadir")
  bindir=$(cat "$dir/bindir")
  if ! run "$bindir/pg_ctl" -D "$data/pgdata" -l "$data/server.log" -w -t 60 -m fast restart \
    >/dev/null; then
    show_log "$data/server.log"
    fail "the server in $data did not restart"
  fi
}

stop() {
  stop_cluster
  remove_files
  if [ -d "$dir" ]; then
    rmdir "$dir" || fail "$dir holds files of its own; left in place"
  fi
}

case "$command" in
  start) start ;;
  restart) restart ;;
  stop) stop ;;
  *) usage ;;
esac
