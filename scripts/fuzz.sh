#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a fixed count: the demo loader,
# seeded with a short demo recorded by the game of the given build folder, and the network
# client's and the race server's datagram handling, seeded with a handshake each.
# Usage: scripts/fuzz.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
out="$build/fuzz"
mkdir -p "$out/demo_corpus"
sources=(src/demo/demo.cpp src/demo/demo_file.cpp src/demo/state_history.cpp src/demo/state_record.cpp
         src/resources/stream.cpp src/resources/data.cpp src/base/memory.cpp src/base/console.cpp
         src/app/options.cpp src/base/digest.cpp src/app/session.cpp src/base/log.cpp
         src/base/clock.cpp)
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DdDOUBLE \
  fuzz/demo_fuzz.cpp "${sources[@]}" -lz -lpng -lnettle -o "$out/demo_fuzz"
# The seed: two robots through the gate drop, recorded as a menu race records.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
XDG_DATA_HOME="$home" "$build/game/kelvane" --headless --track ridgeback --robots 2 --laps 1 \
  --record-demo --quit-after-ticks 2100 > /dev/null
cp "$home/Kelvane/demos/default.kvdemo" "$out/demo_corpus/seed.kvdemo"
"$out/demo_fuzz" -runs=20000 -seed=1 -max_len=65536 "$out/demo_corpus" 2>&1 | tail -n 20

# The text walk and the glyph cutter, seeded with a coloured line and a tiny font image.
base=(src/resources/stream.cpp src/resources/data.cpp src/base/memory.cpp src/base/console.cpp
      src/app/options.cpp src/base/digest.cpp src/app/session.cpp src/base/log.cpp src/base/clock.cpp)
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DdDOUBLE \
  fuzz/text_fuzz.cpp src/ui/text_layout.cpp src/ui/font.cpp src/resources/image.cpp \
  src/resources/texture.cpp "${base[@]}" -lz -lpng -lnettle -o "$out/text_fuzz"
mkdir -p "$out/text_corpus"
printf '\000\020Lap 2 \033[1;31mred\033[0m\tgap\n' > "$out/text_corpus/line"
printf '\001\003\001\377\000\377\377\000\000\000\000\377\000\377\377ab' > "$out/text_corpus/font"
"$out/text_fuzz" -runs=200000 -seed=1 -max_len=4096 "$out/text_corpus" 2>&1 | tail -n 5
# The series readers write and read files on every run: fewer runs.
mkdir -p "$out/series_corpus" "$out/standings_corpus"
cp "$build"/game/*.series "$out/series_corpus/"
printf '\005\0031 2 3 4 5 6 \n6 5 4 3 2 1 \n' > "$out/standings_corpus/seed"
for target in series standings; do
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DdDOUBLE \
    "fuzz/${target}_fuzz.cpp" src/race/series_file.cpp src/race/series_table.cpp src/race/replace_file.cpp \
    src/resources/stream.cpp src/resources/data.cpp src/base/memory.cpp src/base/console.cpp \
    src/app/options.cpp src/base/digest.cpp src/app/session.cpp src/base/log.cpp src/base/clock.cpp \
    -lz -lpng -lnettle -o "$out/${target}_fuzz"
  "$out/${target}_fuzz" -runs=5000 -seed=1 -max_len=8192 "$out/${target}_corpus" 2>&1 | tail -n 3
done
# The network: the client from every state, the server with tagged senders and a fake clock.
base=(src/base/digest.cpp src/base/memory.cpp src/base/log.cpp src/base/clock.cpp)
net=(src/net/wire.cpp src/net/transport.cpp src/net/reliable.cpp)
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -Itests/net -DdDOUBLE \
  fuzz/net_client_fuzz.cpp "${net[@]}" src/net/client.cpp "${base[@]}" src/base/console.cpp \
  src/app/session.cpp src/app/options.cpp -lnettle -o "$out/net_client_fuzz"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -Iserver -DdDOUBLE \
  fuzz/net_server_fuzz.cpp server/race_server.cpp "${net[@]}" src/net/trackinfo.cpp "${base[@]}" \
  -lnettle -o "$out/net_server_fuzz"
mkdir -p "$out/net_client_corpus" "$out/net_server_corpus"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def u32(v): return struct.pack('<I', v & 0xffffffff)
def dgram(b): return struct.pack('<H', len(b)) + b
# Client, running in race 7 as slot 3: a sync, states of two riders, timing, an option, a new race.
entry = struct.pack('<HHI', 2, 9, 104) + bytes(39)
timing = u32(7) + u32(1) + u32(2) + u32(0) + u32(300)
client = bytes([5])
client += dgram(bytes([10]) + u32(7) + u32(101) + u32(0))
client += dgram(bytes([11]) + u32(7) + u32(104) + u32(100) + u32(2) + entry + entry)
client += dgram(bytes([17]) + u32(0) + bytes([21]) + timing)
client += dgram(bytes([17]) + u32(1) + bytes([24]) + b'knockout 5 10')
client += dgram(bytes([14]) + u32(8))
client += dgram(bytes([4]) + u32(8) + u32(0) + u32(1) + u32(1800) + bytes(20) + b'ridgeback')
open(out + '/net_client_corpus/running', 'wb').write(client)
# Server: sender 0 says hello, sends its client info, acknowledges the track, starts, rides.
def rec(flags, step, b): return bytes([flags, step]) + struct.pack('<H', len(b)) + b
hdr = u32(0) + u32(0)
server = bytes([0])
server += rec(0, 1, bytes([0, 0, 0, 0, 0]) + u32(1) + u32(20))
server += rec(8 | 16, 1, bytes([3]) + hdr + bytes(32) + b'kx125\n1\nAnn')
server += rec(8 | 16, 255, bytes([5]) + hdr + u32(0))
server += rec(8 | 16 | 0x80, 255, bytes([5]) + hdr + u32(0))
server += rec(8 | 16, 4, bytes([9]) + hdr + u32(0))
server += rec(8 | 16, 4, bytes([11]) + hdr + u32(0) + u32(10) + u32(12) + bytes(39))
server += rec(8, 4, bytes([17]) + hdr + u32(0) + bytes([21]) + u32(1) + u32(0) + u32(20))
server += rec(8, 4, bytes([17]) + hdr + u32(1) + bytes([19]) + b'hello')
open(out + '/net_server_corpus/race', 'wb').write(server)
PY
"$out/net_client_fuzz" -runs=20000 -seed=1 -max_len=8192 "$out/net_client_corpus" 2>&1 | tail -n 3
"$out/net_server_fuzz" -runs=20000 -seed=1 -max_len=8192 "$out/net_server_corpus" 2>&1 | tail -n 3

# Input scripts, seeded with a short menu tour.
mkdir -p "$out/input_script_corpus"
printf '# tour\n0 key enter\n8 key page down\n16 text Hello\n24 move 10 20\n32 click\n' > "$out/input_script_corpus/seed"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DdDOUBLE \
  fuzz/input_script_fuzz.cpp src/platform/input_script.cpp src/platform/input.cpp src/base/memory.cpp \
  src/base/log.cpp src/base/clock.cpp src/base/console.cpp -o "$out/input_script_fuzz"
"$out/input_script_fuzz" -runs=200000 -seed=1 -max_len=4096 "$out/input_script_corpus" 2>&1 | tail -n 3
