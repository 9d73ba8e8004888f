# Shared by the scripts: the repository root, the build folders and a display.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${TW_BUILD_ROOT:-$repo_root/build}
native_build=$build_root/native
mingw_build=$build_root/mingw
# TW_JOBS lowers the parallelism when several builds share one machine.
jobs=${TW_JOBS:-$(nproc)}
# Where the compilers run through ccache, it matches compilations by their paths relative to the
# repository, so that every clone and worktree shares what it cached; without ccache this does
# nothing.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$repo_root}

# Starts Xvfb on a free display number when no display is set; it is stopped
# when the calling (sub)shell exits. Xvfb names its display on fd 3 once it
# serves it, and exits at once when another server took the number first, so
# scripts that start displays at the same time never share one. -noreset: by
# default the server resets whenever its last client disconnects, and refuses
# the connections that come meanwhile (ECONNRESET, EAGAIN); a test that opens
# the display just after the last one closed it failed.
ensure_display() {
  if [[ -n "${DISPLAY:-}" ]]; then
    return
  fi
  local number ready
  ready=$(mktemp)
  for number in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]] && continue
    Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp -noreset -displayfd 3 3>"$ready" \
      >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
      if [[ -s "$ready" ]] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        break
      fi
      sleep 0.1
    done
    if [[ -s "$ready" ]]; then
      rm -f "$ready"
      trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
      export DISPLAY=:$number
      return
    fi
    kill "$xvfb_pid" 2>/dev/null || true
  done
  rm -f "$ready"
  echo "could not start Xvfb" >&2
  return 1
}

# Prints the id of the shown X window of process $1 whose title starts with $2, among the root's
# children (no window manager reparents them here); fails when there is none. Each question to
# the display has 10 s: one that stalls fails the look instead of holding the caller.
window_of_process() {
  local pid=$1 title=$2 id
  for id in $(timeout 10 xwininfo -root -children 2>/dev/null |
    awk -v title="\"$title" 'index($0, title) { print $1 }'); do
    if timeout 10 xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q " = $pid\$" &&
      timeout 10 xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

# The native and sanitizer trees compile their HLSL in one Wine prefix.
hlsl_wineprefix=$build_root/hlsl-wineprefix

configure_native() {
  cmake -S "$repo_root" -B "$native_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTW_HLSL_WINEPREFIX="$hlsl_wineprefix" >/dev/null
}

# The demo's installation folder ($build_root/demo, made afresh): the program looks for assets,
# userdata, logs and tarnwell.toml beside itself. The game data comes from a generated disc image,
# which the program installs unattended through TW_INSTALL_ISO (exported here) on its first start.
# The native renderer runs with the stand-in's native shader cache, written at build time: the
# stand-in's shaders compiled to DXBC, keyed by their containers' hashes. Its textures folder holds
# the replacement image the build wrote for the scene's quad texture.
demo_root=$build_root/demo
demo_targets=(tarnwell tw_make_standin_xex tw_disc_image_writer tw_standin_shader_cache
  tw_standin_textures)
prepare_demo_folder() {
  rm -rf "$demo_root"
  mkdir -p "$demo_root/disc" "$demo_root/native" "$demo_root/textures"
  cp "$native_build/src/tarnwell" "$demo_root/tarnwell"
  "$native_build/platform/guest/tw_make_standin_xex" eu "$demo_root/disc/default.xex"
  "$native_build/tools/disc_image_writer/tw_disc_image_writer" --folder "$demo_root/disc" \
    "$demo_root/tarnwell.iso"
  export TW_INSTALL_ISO=$demo_root/tarnwell.iso
  cp "$native_build/platform/guest/tw_native_shaders.bin" "$demo_root/native/tw_native_shaders.bin"
  cp "$native_build"/platform/guest/textures/*.png "$demo_root/textures/"
}

# The game hooks run with their defaults; these settings also skip the intro and turn on the
# diagnostics that show the hooks at work (the pacing statistics every 600 frames, the title
# mode's states, the sound-effect cues, the mouse camera's first and every 300th call, the draw
# mix and resource origin of the Direct3D functions every 60 frames). The display gamma ramp
# setting makes the swap write the guest device's ramp again at its first swap, which the log
# shows.
demo_settings=(--tw_native_render=true --tw_native_gamma_ramp=true --tw_skip_intro=menu
  --tw_title_state_log=true --tw_60fps_stats=true --tw_audio_cue_log=true
  --tw_mouse_camera_log=true --tw_draw_mix_log=true)

# The test tree's launcher asks localhost for releases, so that no test run
# reaches the real release service. It is built with a made-up sharing address
# on localhost (no such webhook exists), so that the test of the built program
# has an address to look for in its bytes.
test_share_webhook=https://localhost/api/webhooks/9542555034910654912/pdzPaEMM1ZA7V0FhHVJWDBt2hWdQZUm14QhoxhLPAbQcEFUV2fsjGHb6HrlEOS47WgjK
configure_mingw() {
  cmake -S "$repo_root" -B "$mingw_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo_root/cmake/mingw-w64.cmake" -DTW_RELEASE_HOST=localhost \
    -DTW_SHADER_SHARE_WEBHOOK="$test_share_webhook" >/dev/null
}

# The sanitizer trees (scripts/sanitize): asan is AddressSanitizer with leak detection and
# UndefinedBehaviorSanitizer over every native test, tsan ThreadSanitizer over the runtime,
# guest, shell and renderer tests. Each builds only the test programs it runs and what they run
# (no benchmarks). Both functions return non-zero on any failure or report.
sanitizer_areas=(runtime guest shell renderer)

build_sanitized() {
  local job=$1 sanitizers targets=()
  case $job in
    asan)
      sanitizers=address,undefined
      targets=(--target tw_tests)
      ;;
    tsan)
      sanitizers=thread
      targets=(--target "${sanitizer_areas[@]/#/tw_tests_}")
      ;;
  esac
  local build=$build_root/$job
  cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTW_SANITIZE="$sanitizers" -DTW_HLSL_WINEPREFIX="$hlsl_wineprefix" >/dev/null || return
  cmake --build "$build" -j "$jobs" "${targets[@]}" || return
  # A tree that is not sanitized would pass without checking anything.
  local runtime=libasan
  [[ $job == tsan ]] && runtime=libtsan
  if ! grep -q "$runtime" <<<"$(ldd "$build/platform/rexruntime/rexruntime_core_tests")"; then
    echo "sanitize: $build is not built with $runtime" >&2
    return 1
  fi
}

# The sanitizer trees run each test program whole, its tests in the order of the fixed seed
# (the <program>.whole entries): every test runs, in one process per program instead of one per
# test, which spares each test the checkers' start-up and the device's creation.
test_sanitized() {
  local job=$1 labels=(-L whole -E '[.]shuffled$')
  local suppressions=$repo_root/cmake/sanitizers
  [[ $job == tsan ]] && labels+=(-L "$(IFS='|'; echo "${sanitizer_areas[*]}")")
  # intercept_tls_get_addr=0: g++ 12's sanitizer runtimes size a library's dynamic TLS block
  # (libLLVM's, loaded by Mesa) by reading the 16 bytes before it as a header of glibc 2.19.
  # glibc 2.36 takes the block from malloc, so those bytes are the allocator's own: when the
  # block starts 16 bytes into a page the checker gets a made-up range, and the leak checker's
  # tracer thread crashes scanning it at the program's exit ("Tracer caught signal 11"). The
  # blocks are heap blocks, which the checkers see anyway.
  (
    cd "$build_root/$job" || exit
    export ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0
    export LSAN_OPTIONS=suppressions=$suppressions/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    export TSAN_OPTIONS=suppressions=$suppressions/tsan.supp:second_deadlock_stack=1:intercept_tls_get_addr=0
    # Mesa's drivers rasterize on the thread that asks, without the rasterizer threads whose
    # fences they free after waits the checker cannot see, and keep no shader cache on disk,
    # whose writer threads free a barrier the checker sees still in use (tsan.supp tells why no
    # rule names them). Without the disk cache no run depends on what an earlier run left in
    # the user's cache either.
    if [[ $job == tsan ]]; then
      export LP_NUM_THREADS=0
      export MESA_SHADER_CACHE_DISABLE=true
    fi
    # A session bus address where no bus listens: without one, libdbus (under SDL's start-up)
    # tries to start a bus for the display and leaks the buffer it read that attempt's answer
    # into; the tests talk to no desktop session anyway.
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$build_root/$job/no-session-bus
    ctest --output-on-failure -j "$jobs" --timeout 600 "${labels[@]}"
  )
}

# The libFuzzer projects (cmake/fuzz.cmake): every folder named fuzz with a CMakeLists.txt, each
# built with clang into build/fuzz/<its path, with / as ->.
fuzz_projects() {
  (cd "$repo_root" && find . -path ./build -prune -o -path ./.git -prune -o \
    -path '*/fuzz/CMakeLists.txt' -printf '%h\n' | sed 's|^\./||' | sort)
}
fuzz_build_dir() { echo "$build_root/fuzz/${1//\//-}"; }

# Configures and builds the fuzz project at the path (relative to the repository root), with the
# given parallelism (TW_JOBS by default).
build_fuzz_project() {
  local build
  build=$(fuzz_build_dir "$1")
  CXX=clang++ cmake -S "$repo_root/$1" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >/dev/null || return
  cmake --build "$build" -j "${2:-$jobs}"
}

# Runs one fuzzer of a built project on its corpus for the seconds, with its output.
run_fuzzer() {
  local project=$1 fuzzer=$2 seconds=$3
  TW_FUZZ_SECONDS=$seconds ctest --test-dir "$(fuzz_build_dir "$project")" -R "^$fuzzer\$" \
    --output-on-failure -V --timeout $((seconds + 600))
}
