# Starts and stops the services that the database tests need, on loopback only.
# Sourced by test.sh; QOV_PG_PORT tells the tests where PostgreSQL listens.

# The first port from 54329 on where nothing listens yet.
free_loopback_port() {
  local port
  for port in $(seq 54329 54429); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

start_test_services() {
  export QOV_PG_PORT=${QOV_PG_PORT:-$(free_loopback_port)}
  local bin
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$bin" ]; then
    echo "PostgreSQL is not installed: the PostgreSQL tests will be skipped" >&2
    unset QOV_PG_PORT
    return 0
  fi
  QOV_PG_DIR=$(mktemp -d /tmp/qov-pg.XXXXXX)
  export QOV_PG_DIR
  local run_as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$QOV_PG_DIR"
    run_as=(runuser -u postgres --)
  fi
  echo "qovtest" >"$QOV_PG_DIR/pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres "$QOV_PG_DIR/pwfile"
  "${run_as[@]}" "$bin/initdb" -D "$QOV_PG_DIR/data" -U postgres --auth=scram-sha-256 \
    --pwfile="$QOV_PG_DIR/pwfile" >/dev/null
  if ! "${run_as[@]}" "$bin/pg_ctl" -D "$QOV_PG_DIR/data" -l "$QOV_PG_DIR/log" -w \
    -o "-h 127.0.0.1 -p $QOV_PG_PORT -k $QOV_PG_DIR" start >/dev/null; then
    echo "PostgreSQL did not start on port $QOV_PG_PORT:" >&2
    tail -n 5 "$QOV_PG_DIR/log" >&2
    return 1
  fi
  export QOV_PG_USER=postgres QOV_PG_PASSWORD=qovtest QOV_PG_HOST=127.0.0.1
}

stop_test_services() {
  [ -n "${QOV_PG_DIR:-}" ] || return 0
  local bin run_as=()
  bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  [ "$(id -u)" -eq 0 ] && run_as=(runuser -u postgres --)
  "${run_as[@]}" "$bin/pg_ctl" -D "$QOV_PG_DIR/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$QOV_PG_DIR"
}
