# Sourced by the loopback benchmarks: a work folder that goes at exit, and a
# server in the background that runs until its control pipe (descriptor 3)
# closes and prints its ports to "$bench_work/ports".
bench_work=
server_pid=
bench_cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$bench_work" ] && rm -rf "$bench_work"
}

# bench_make_work NAME: sets bench_work to a fresh folder named after NAME.
bench_make_work() {
  bench_work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap bench_cleanup EXIT
}

# bench_start_server COMMAND...: starts it, off the measured sides' cores
# (bench_other_cpus, from compare.sh), and waits (10 s at most) for its ports.
bench_start_server() {
  mkfifo "$bench_work/control"
  # Its certificates' folder inside the work folder: a killed server leaves
  # nothing behind.
  TMPDIR=$bench_work taskset -c "$(bench_other_cpus)" "$@" <"$bench_work/control" >"$bench_work/ports" &
  server_pid=$!
  exec 3>"$bench_work/control"
  for _ in $(seq 200); do [ -s "$bench_work/ports" ] && break; sleep 0.05; done
}
