// Linked into every program of a sanitizer build: libraries are never unloaded. The leak
// checker runs at exit and reads the memory of every loaded library for pointers, and both
// checkers name a library's frames only while it is loaded; Mesa unloads its drivers when the
// display closes, which would turn its own leaks and races into anonymous reports that no
// suppression could name apart from ours.
extern "C" int dlclose(void*) noexcept { return 0; }
