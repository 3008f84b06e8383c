# Sourced by scripts/test and scripts/bench: a GlusterFS volume on a scratch
# brick of this machine, mounted twice with its FUSE client, each mount
# standing in for one host of a board whose nodes share a door directory.
#
#   shared_volume_up      sets SHARED_MOUNTS ("first:second"); returns 1 and
#                         says why on a line of its own when this machine
#                         cannot run one (no /dev/fuse, no glusterd)
#   shared_volume_down    unmounts, removes the volume and the brick, stops
#                         the glusterd it started; safe to call twice
#
# The volume gets the one option a shared gallery needs (docs/hosts/
# glusterfs.md): the client's metadata cache off, so that a file another
# host replaced or grew is seen as it is.

shared_volume_up() {
  SHARED_MOUNTS=""
  if [ ! -c /dev/fuse ]; then
    echo "shared volume: not run, this machine has no /dev/fuse"
    return 1
  fi
  ensure_packages glusterfs-server glusterfs-client
  # A glusterd this run starts is the one it stops: another run (or the
  # machine's own) may be using one that was there before.
  _sv_started_glusterd=""
  if ! pgrep -x glusterd >/dev/null; then
    _sv_started_glusterd=$(mktemp /tmp/quillory-glusterd.XXXXXX)
    glusterd -p "$_sv_started_glusterd" || {
      echo "shared volume: not run, glusterd does not start"
      rm -f "$_sv_started_glusterd"
      return 1
    }
  fi
  _sv_root=$(mktemp -d /var/tmp/quillory-volume.XXXXXX)
  _sv_name="quillory-test-$$"
  mkdir -p "$_sv_root/brick" "$_sv_root/host-a" "$_sv_root/host-b"
  local host i
  for host in "$(hostname)" "$(hostname -I 2>/dev/null | awk '{print $1}')"; do
    [ -n "$host" ] || continue
    # glusterd may take a moment to answer after its start.
    for i in 1 2 3 4 5 6 7 8 9 10; do
      if gluster --mode=script volume create "$_sv_name" "$host:$_sv_root/brick" force >/dev/null 2>&1; then
        _sv_host=$host
        break 2
      fi
      sleep 1
    done
  done
  if [ -z "${_sv_host:-}" ]; then
    echo "shared volume: not run, glusterd would not make a volume"
    shared_volume_down
    return 1
  fi
  gluster --mode=script volume set "$_sv_name" performance.stat-prefetch off >/dev/null &&
    gluster --mode=script volume start "$_sv_name" >/dev/null &&
    mount -t glusterfs "$_sv_host:/$_sv_name" "$_sv_root/host-a" &&
    mount -t glusterfs "$_sv_host:/$_sv_name" "$_sv_root/host-b" || {
    echo "shared volume: not run, the volume would not start or mount"
    shared_volume_down
    return 1
  }
  chmod 1777 "$_sv_root/host-a"
  SHARED_MOUNTS="$_sv_root/host-a:$_sv_root/host-b"
}

shared_volume_down() {
  [ -n "${_sv_root:-}" ] || return 0
  local m
  for m in "$_sv_root/host-a" "$_sv_root/host-b"; do
    mountpoint -q "$m" && { umount "$m" 2>/dev/null || umount -l "$m"; }
  done
  if [ -n "${_sv_host:-}" ]; then
    # A clean-up that fails (another run's transaction holding glusterd's
    # lock) must not fail the tests that passed.
    gluster --mode=script volume stop "$_sv_name" force >/dev/null 2>&1 || true
    gluster --mode=script volume delete "$_sv_name" >/dev/null 2>&1 || true
  fi
  if [ -n "${_sv_started_glusterd:-}" ]; then
    [ -s "$_sv_started_glusterd" ] && kill "$(cat "$_sv_started_glusterd")" 2>/dev/null || true
    rm -f "$_sv_started_glusterd"
  fi
  # The brick keeps the volume's own attributes; it goes with the rest.
  rm -rf "$_sv_root"
  _sv_root="" _sv_host="" _sv_started_glusterd=""
}
