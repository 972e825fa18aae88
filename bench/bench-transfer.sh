#!/usr/bin/env bash
# Upload and download of a 200 MiB file over loopback to vsftpd: TFtpClient (bench_transfer,
# passive and active mode) against curl -T / curl -o to the same server, as throughput ratios,
# with the longest stall of the client's event loop. Needs root (vsftpd runs as the harness's
# test account). Not part of ctest.
#
#   bench/bench-transfer.sh [BUILD_DIR] [SIZE_MIB] [ROUNDS]     defaults: build 200 3
#
# BUILD_DIR must hold bench/bench_transfer and tests/fernhop-test-ftp-server
# (cmake --build BUILD_DIR --target bench_transfer fernhop-test-ftp-server).
# Each figure is the best of ROUNDS rounds; the rounds interleave the two clients.
set -euo pipefail

build=${1:-build}
size_mib=${2:-200}
rounds=${3:-3}
client=$build/bench/bench_transfer
launcher=$build/tests/fernhop-test-ftp-server
for tool in "$client" "$launcher"; do
    [[ -x $tool ]] || { echo "missing $tool: build it first" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }

work=$(mktemp -d /tmp/fernhop-bench-transfer-XXXXXX)
coproc SERVER { exec "$launcher" vsftpd; }
server_pid=$SERVER_PID
cleanup() {
    exec {SERVER[1]}>&- 2>/dev/null || true # the launcher stops the server when stdin closes
    wait "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

read -r banner <&"${SERVER[0]}"
eval "$(echo "$banner" | tr ' ' '\n' | grep -E '^(port|user|password|root)=')"
echo "vsftpd on 127.0.0.1:$port, ${size_mib} MiB, best of $rounds rounds"

head -c $((size_mib << 20)) /dev/urandom >"$work/payload.bin"
url="ftp://$user:$password@127.0.0.1:$port"

best() { # best (smallest) of the numbers on stdin
    sort -g | head -1
}

declare -A times
for ((round = 1; round <= rounds; ++round)); do
    t=$(curl -s -S -T "$work/payload.bin" "$url/curl.bin" -w '%{time_total}' -o /dev/null)
    times[curl_up]+="$t "
    rm -f "$work/curl.back"
    t=$(curl -s -S "$url/curl.bin" -o "$work/curl.back" -w '%{time_total}')
    times[curl_down]+="$t "
    cmp -s "$work/payload.bin" "$work/curl.back" || { echo "curl round trip differs" >&2; exit 1; }
    for mode in passive active; do
        rm -f "$work/payload.bin.back" # a fresh file, as curl gets: truncating one costs the same to both
        line=$("$client" "$port" "$user" "$password" "$work/payload.bin" "fernhop-$mode.bin" "$mode")
        cmp -s "$work/payload.bin" "$work/payload.bin.back" || { echo "fernhop round trip differs" >&2; exit 1; }
        for field in upload_s download_s upload_stall_ms download_stall_ms; do
            value=$(echo "$line" | tr ' ' '\n' | sed -n "s/^$field=//p")
            times[${mode}_$field]+="$value "
        done
    done
done

figure() { echo "${times[$1]}" | tr ' ' '\n' | grep . | best; }
worst() { echo "${times[$1]}" | tr ' ' '\n' | grep . | sort -g | tail -1; }
mib_s() { awk -v s="$1" -v m="$size_mib" 'BEGIN { printf "%.0f", m / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }

cu=$(figure curl_up)
cd=$(figure curl_down)
printf '%-22s %8s %10s %12s %18s\n' "client" "seconds" "MiB/s" "vs curl" "longest stall ms"
printf '%-22s %8.3f %10s %12s %18s\n' "curl -T (upload)" "$cu" "$(mib_s "$cu")" "1.00" "-"
for mode in passive active; do
    u=$(figure ${mode}_upload_s)
    printf '%-22s %8.3f %10s %12s %18s\n' "fernhop $mode upload" "$u" "$(mib_s "$u")" "$(ratio "$u" "$cu")" \
        "$(worst ${mode}_upload_stall_ms)"
done
printf '%-22s %8.3f %10s %12s %18s\n' "curl -o (download)" "$cd" "$(mib_s "$cd")" "1.00" "-"
for mode in passive active; do
    d=$(figure ${mode}_download_s)
    printf '%-22s %8.3f %10s %12s %18s\n' "fernhop $mode download" "$d" "$(mib_s "$d")" "$(ratio "$d" "$cd")" \
        "$(worst ${mode}_download_stall_ms)"
done
