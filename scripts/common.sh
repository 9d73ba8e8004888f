# Shared by the scripts: the repository root, the build folders and a display.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${TW_BUILD_ROOT:-$repo_root/build}
native_build=$build_root/native
mingw_build=$build_root/mingw
# TW_JOBS lowers the parallelism when several builds share one machine.
jobs=${TW_JOBS:-$(nproc)}

# Starts Xvfb on a free display number when no display is set; it is stopped
# when the calling script exits.
ensure_display() {
  if [[ -n "${DISPLAY:-}" ]]; then
    return
  fi
  local number
  for number in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]] && continue
    Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY=:$number
    for _ in $(seq 50); do
      xdpyinfo >/dev/null 2>&1 && return
      sleep 0.1
    done
  done
  echo "could not start Xvfb" >&2
  exit 1
}

configure_native() {
  cmake -S "$repo_root" -B "$native_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
}

# The test tree's launcher asks localhost for releases, so that no test run
# reaches the real release service.
configure_mingw() {
  cmake -S "$repo_root" -B "$mingw_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo_root/cmake/mingw-w64.cmake" -DTW_RELEASE_HOST=localhost >/dev/null
}
