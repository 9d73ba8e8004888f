/*
 * Implements D3DCompile as a lookup instead of a compiler. Registrars add source texts with their
 * precompiled shaders to a shared list, and D3DCompile searches it for the same text, entry point
 * and profile, then returns a copy of the bytecode in a blob. One mutex guards the list, and a
 * shader must be registered before it is requested.
 */
#include "rex/ui/d3d12/d3d_compile.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace rex::ui::d3d12 {
namespace {

// Holds views only: the text and the shader array must outlive the registry, which never removes
// an entry.
struct RegisteredSource {
  std::string_view text;
  const PrecompiledShader* shaders;
  std::size_t count;
};

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Being a function-local static, the list is built on first use, so registrars may run during
// static initialization. Callers hold RegistryMutex.
std::vector<RegisteredSource>& Registry() {
  static std::vector<RegisteredSource> sources;
  return sources;
}

// A blob that owns a copy of its bytes.
class Blob final : public ID3DBlob {
 public:
  Blob(const void* data, std::size_t size)
      : bytes_(static_cast<const char*>(data), static_cast<const char*>(data) + size) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ID3D10Blob) {
      AddRef();
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because no member may be read after the delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.data(); }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes_.size(); }

 private:
  std::vector<char> bytes_;
  // Starts at 1 for the creator, so a new Blob goes to the caller without AddRef.
  std::atomic<ULONG> references_{1};
};

// The extra byte keeps the terminating null: "abc" gives a 4-byte blob.
HRESULT Fail(ID3DBlob** error_messages, const std::string& text) {
  if (error_messages) *error_messages = new Blob(text.c_str(), text.size() + 1);
  return E_FAIL;
}

}  // namespace

PrecompiledShaderRegistrar::PrecompiledShaderRegistrar(std::string_view source,
                                                       const PrecompiledShader* shaders,
                                                       std::size_t count) {
  std::lock_guard lock(RegistryMutex());
  Registry().push_back({source, shaders, count});
}

}  // namespace rex::ui::d3d12

HRESULT WINAPI D3DCompile(const void* source, SIZE_T source_size, const char* source_name,
                          const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                          const char* entry_point, const char* target, UINT flags1, UINT flags2,
                          ID3DBlob** code, ID3DBlob** error_messages) {
  using namespace rex::ui::d3d12;
  if (code) *code = nullptr;
  if (error_messages) *error_messages = nullptr;
  const std::string name = source_name ? source_name : "<source>";
  if (!source || !entry_point || !target || !code) {
    return Fail(error_messages, name +
                                    ": D3DCompile needs a source, an entry point, a target "
                                    "and a place for the code");
  }
  // A macro table whose first Name is null counts as empty and is accepted.
  if ((defines && defines->Name) || include) {
    return Fail(error_messages, name + ": shader macros and include handlers are not supported");
  }
  const std::string_view text(static_cast<const char*>(source), source_size);
  std::lock_guard lock(RegistryMutex());
  bool text_known = false;
  for (const RegisteredSource& registered : Registry()) {
    // The whole text must match byte for byte, including its length. A text registered twice is
    // searched in both entries, and the first matching shader wins.
    if (registered.text != text) continue;
    text_known = true;
    for (std::size_t i = 0; i < registered.count; ++i) {
      const PrecompiledShader& shader = registered.shaders[i];
      if (std::strcmp(shader.entry_point, entry_point) == 0 &&
          std::strcmp(shader.profile, target) == 0) {
        *code = new Blob(shader.code, shader.size);
        return S_OK;
      }
    }
  }
  // Tells an unknown text apart from a known one that lacks this entry point and profile.
  if (!text_known) {
    return Fail(error_messages,
                name +
                    ": this HLSL text was not compiled at build time (only the program's own "
                    "shader files are)");
  }
  return Fail(error_messages, name + ": entry point " + entry_point + " with profile " + target +
                                  " was not compiled at build time");
}
