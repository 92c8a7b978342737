#!/usr/bin/env bash
# The recipe of doc/converter.md for a collection larger than one machine,
# run on two ssh hosts that are this machine: an sshd on each of the loopback
# addresses 127.0.0.2 and 127.0.0.3, on a private port, with a throwaway
# host key and user key made here. GNU parallel sends each picture to one
# of the hosts, converts it there, brings the BMP file back and removes
# what it left there; every file that comes back must equal the local
# conversion of its picture, and both hosts must have converted some.
#
#   tests/cluster/test_parallel.sh ORU_CONVERT
#
# Needs parallel, rsync (which parallel sends files with), ssh, sshd and
# Debian's python3 (for the pictures); without them the test is skipped
# with its reason.
set -euo pipefail
oru=$(readlink -f "$1")

skip() {
  printf '%s: Skipped\n%s\n\n[  SKIPPED ] Cluster.ParallelOverSsh\n' "$0" "$1"
  exit 0
}
sshd=/usr/sbin/sshd
for tool in parallel rsync ssh ssh-keygen /usr/bin/python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x "$sshd" ] || skip "$sshd is not installed (openssh-server)"

work=$(mktemp -d "${TMPDIR:-/tmp}/oru-cluster-XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in ${pids[@]+"${pids[@]}"}; do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  for log in "$work"/sshd-*.log; do
    [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
  done
  exit 1
}

# ---- The pictures: 8-bit run-length coded, 24-bit plain, odd names ----
mkdir -p "$work/pictures/sub dir"
/usr/bin/python3 - "$work/pictures" <<'PY'
import os, struct, sys
folder = sys.argv[1]
def header(width, height, bits):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 0, 0, 0, 0)
def rle(surface):
    out = bytearray()
    i = 0
    while i < len(surface):
        n = 1
        while i + n < len(surface) and surface[i + n] == surface[i] and n < 255:
            n += 1
        if n >= 3:
            out += bytes((0xFF, surface[i], n))
            i += n
        else:
            out.append(surface[i])
            i += 1
    return bytes(out) + b"\xff\xff"
names = ["cat.BIN", "dog.BIN", "a b.BIN", "sub dir/deep.BIN", "x.y.BIN", "plain.BIN"]
for k, name in enumerate(names):
    width, height = 37 + 11 * k, 23 + 5 * k
    if name == "plain.BIN":
        row = (width * 3 + 3) // 4 * 4
        data = header(width, height, 24) + bytes((i * 7 + k) % 256 for i in range(row * height))
    else:
        row = (width + 3) // 4 * 4
        surface = bytes(((i // (3 + k)) * 13) % 250 for i in range(row * height))
        colours = b"".join(bytes((i, 255 - i, (i * 3) % 256, 0)) for i in range(256))
        data = header(width, height, 8) + colours + rle(surface)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
PY

# ---- The local conversion to hold the returned files against ----
mkdir "$work/local"
(cd "$work/pictures" && find . -name '*.BIN' -print0 | while IFS= read -r -d '' f; do
  mkdir -p "$work/local/$(dirname "$f")"
  "$oru" -q -o "$work/local/$(dirname "$f")" "$f" >/dev/null
done)

# ---- Two hosts ----
ssh-keygen -q -t ed25519 -N '' -C oru-test-host -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -C oru-test-user -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
user=$(id -un)
case $(getent passwd "$user" | cut -d: -f7) in
*/nologin | */false) skip "the account $user has no login shell for the hosts to run commands in" ;;
esac
# The server checks this folder of its own when it starts as root.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -p /run/sshd && chmod 755 /run/sshd
fi

port=""
for try in 1 2 3 4 5 6 7 8; do
  candidate=$((20000 + RANDOM % 30000))
  ok=1
  for host in 2 3; do
    cat >"$work/sshd-$host.conf" <<CONF
ListenAddress 127.0.0.$host
Port $candidate
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd-$host.pid
AllowUsers $user
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
Subsystem sftp internal-sftp
CONF
    "$sshd" -D -e -f "$work/sshd-$host.conf" 2>"$work/sshd-$host.log" &
    pids+=($!)
  done
  # Listening, or gone because the port was taken.
  for ((i = 0; i < 50; i++)); do
    if ! kill -0 "${pids[-1]}" 2>/dev/null || ! kill -0 "${pids[-2]}" 2>/dev/null; then
      ok=0
      break
    fi
    if grep -q 'listening' "$work/sshd-2.log" "$work/sshd-3.log" 2>/dev/null &&
      [ "$(grep -l 'listening' "$work/sshd-2.log" "$work/sshd-3.log" | wc -l)" = 2 ]; then
      break
    fi
    sleep 0.1
  done
  if [ "$ok" = 1 ]; then
    port=$candidate
    break
  fi
  kill "${pids[-1]}" "${pids[-2]}" 2>/dev/null || true
done
[ -n "$port" ] || fail "no sshd could listen on a private port"

cat >"$work/ssh_config" <<CONF
Host hostA
  HostName 127.0.0.2
Host hostB
  HostName 127.0.0.3
Host *
  Port $port
  User $user
  IdentityFile $work/user_key
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile $work/known_hosts
  BatchMode yes
  LogLevel ERROR
CONF
if ! ssh -F "$work/ssh_config" hostA true; then
  # sshd lets no one in to a locked account, such as nobody's.
  if grep -q 'account is locked' "$work/sshd-2.log"; then
    skip "the account $user is locked: sshd lets no one log in to it"
  fi
  fail "cannot log in to hostA"
fi
ssh -F "$work/ssh_config" hostB true || fail "cannot log in to hostB"

# ---- The recipe ----
# Each host converts in a folder of its own making under the remote work
# folder; --cleanup removes the picture and its BMP file there after.
remote=$work/remote
mkdir "$remote"
export HOME=$work/home
mkdir "$HOME"
# rsync 3.2.4 and later quote the names of remote files themselves, and
# parallel quotes them too: a name with a space would not come back.
export RSYNC_OLD_ARGS=1
(cd "$work/pictures" &&
  find . -name '*.BIN' -print0 |
  parallel -0 --will-cite --ssh "ssh -F $work/ssh_config" --sshlogin 2/hostA,2/hostB \
    --workdir "$remote" --transferfile {} --return {.}.BMP --cleanup \
    --joblog "$work/jobs.log" \
    "$oru" -q -j 1 {}) >"$work/parallel.log" 2>&1 || fail "parallel failed: $(cat "$work/parallel.log")"

# ---- Every file back, equal to the local conversion ----
count=0
while IFS= read -r -d '' local; do
  rel=${local#"$work/local/"}
  [ -f "$work/pictures/$rel" ] || fail "$rel did not come back"
  cmp -s "$local" "$work/pictures/$rel" || fail "$rel differs from the local conversion"
  count=$((count + 1))
done < <(find "$work/local" -name '*.BMP' -print0)
[ "$count" = 6 ] || fail "$count BMP files converted locally, not 6"
for host in hostA hostB; do
  awk -F'\t' -v h="$host" 'NR > 1 && $2 == h && $7 == 0 { n++ } END { exit n > 0 ? 0 : 1 }' \
    "$work/jobs.log" || fail "$host converted nothing: $(cat "$work/jobs.log")"
done
# parallel removes the work folder too once it is empty.
leftover=0
[ ! -d "$remote" ] || leftover=$(find "$remote" -type f | wc -l)
[ "$leftover" = 0 ] || fail "$leftover files left in the hosts' work folder"
echo "6 pictures converted on two hosts, each equal to the local conversion"
