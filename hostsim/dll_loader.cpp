// The loader of loader.h for the Windows Arm64 DLL, on an Arm64 Linux host
// (or under qemu): maps the DLL with the PE loader and hands out, for every
// exported name of the table, a guard that enters the DLL through
// ForeignCalls. The DLL itself only ever receives guarded host functions:
// the resolver it is initialised with, and every service that resolver
// answers. Tests built against this file run unchanged on the DLL.
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foreign_calls.h"
#include "host.h"
#include "loader_binding.h"
#include "pe_image.h"

namespace hostsim {
namespace {

using ForeignCalls::Enter;
using ForeignCalls::Serve;

// The DLL's own addresses of every exported name of the table: the 42
// entries, their externals and statics initialisers, burst.initialize.
constexpr int kExternals = LAYERBLEND_ENTRY_COUNT;
constexpr int kStatics = 2 * LAYERBLEND_ENTRY_COUNT;
constexpr int kInitialize = 3 * LAYERBLEND_ENTRY_COUNT;
void* gForeign[kInitialize + 1];

// The host's own answer for each service, by Service number; the DLL holds
// the matching wrapper. Both keep the resolver's last answer per service.
std::atomic<void*> gServices[kServiceCount];

template <int Slot, class Form>
struct Guard;
template <int Slot, class R, class... A>
struct Guard<Slot, R (*)(A...)> {
    static R Call(A... args) { return Enter(reinterpret_cast<R (*)(A...)>(gForeign[Slot]), args...); }
};

template <int K, class Form>
struct Wrapper;
template <int K, class R, class... A>
struct Wrapper<K, R (*)(A...)> {
    static R Call(A... args) { return Serve(reinterpret_cast<R (*)(A...)>(gServices[K].load()), args...); }
};

// The services' signatures, in Service order.
using HandleCall = void (*)(AtomicSafetyHandle*);
using HandleQuery = uint32_t (*)(AtomicSafetyHandle*);
template <Service S, class Form>
void* WrapperOf() {
    return reinterpret_cast<void*>(&Wrapper<int(S), Form>::Call);
}
void* const kWrappers[kServiceCount] = {
    WrapperOf<Service::Abort, void (*)(const char*, const char*)>(),
    WrapperOf<Service::CheckRead, HandleCall>(),
    WrapperOf<Service::IsDefaultValue, HandleQuery>(),
    WrapperOf<Service::FreeTracked, void (*)(void*, int32_t)>(),
    WrapperOf<Service::MallocTracked, void* (*)(int64_t, int32_t, int32_t, int32_t)>(),
    WrapperOf<Service::IsExecutingJob, uint32_t (*)()>(),
    WrapperOf<Service::CheckWrite, HandleCall>(),
    WrapperOf<Service::CheckDeallocate, HandleCall>(),
    WrapperOf<Service::IsTempMemoryHandle, HandleQuery>(),
    WrapperOf<Service::GetTempMemoryHandle, HandleCall>(),
    WrapperOf<Service::Release, HandleCall>(),
    WrapperOf<Service::Create, HandleCall>(),
    WrapperOf<Service::SetNestedContainer, void (*)()>(),
};

// The resolver of the initialisation running on this thread.
thread_local LayerblendResolver tResolver = nullptr;

// Asks the host's resolver and answers the wrapper of the service named, so
// that a failure the service raises comes back through the guards. A null
// answer stays null: the library's own handling of a missing service runs.
void* ResolveForDll(const char* name) {
    void* answer = tResolver(name);
    if (!answer || !name) return answer;
    for (int k = 0; k < kServiceCount; ++k) {
        if (std::strcmp(name, ServiceName(Service(k))) == 0) {
            gServices[k].store(answer);
            return kWrappers[k];
        }
    }
    return answer;
}
void* GuardedResolve(const char* name) { return Serve(&ResolveForDll, name); }

template <int Slot>
void Initialiser(LayerblendResolver resolver) {
    struct Scope {
        LayerblendResolver previous = tResolver;
        ~Scope() { tResolver = previous; }
    } scope;
    tResolver = resolver;
    Enter(reinterpret_cast<void (*)(LayerblendResolver)>(gForeign[Slot]), &GuardedResolve);
}

struct Named {
    std::string name;
    int slot;
    void* guard;
};

std::vector<Named> Table() {
    std::vector<Named> t;
#define LB_GUARDS(hash, group, op, form)                                                                          \
    t.push_back({#hash, LAYERBLEND_ENTRY_##group##_##op,                                                          \
                 reinterpret_cast<void*>(&Guard<LAYERBLEND_ENTRY_##group##_##op, LAYERBLEND_FORM_##form>::Call)}); \
    t.push_back({"burst.initialize.externals." #hash, kExternals + LAYERBLEND_ENTRY_##group##_##op,               \
                 reinterpret_cast<void*>(&Initialiser<kExternals + LAYERBLEND_ENTRY_##group##_##op>)});           \
    t.push_back({"burst.initialize.statics." #hash, kStatics + LAYERBLEND_ENTRY_##group##_##op,                   \
                 reinterpret_cast<void*>(&Guard<kStatics + LAYERBLEND_ENTRY_##group##_##op, void (*)()>::Call)});
    LAYERBLEND_EXPORT_TABLE(LB_GUARDS)
#undef LB_GUARDS
    t.push_back({"burst.initialize", kInitialize, reinterpret_cast<void*>(&Initialiser<kInitialize>)});
    return t;
}

// The guards of the names the DLL exports.
std::map<std::string, void*>& Guards() {
    static std::map<std::string, void*> guards;
    return guards;
}

void* Lookup(void*, const char* name) {
    const auto it = Guards().find(name);
    return it == Guards().end() ? nullptr : it->second;
}

}  // namespace

void BindLibrary(Library& lib) {
    static PeImage image;
    try {
        image = PeLoader::LoadFile(lib.path);
    } catch (const PeRefused& e) {
        throw LoadError(std::string("cannot load ") + e.what());
    }
    lib.handle = &image;
    for (const Named& n : Table()) {
        gForeign[n.slot] = PeLoader::Export(image, n.name);
        if (gForeign[n.slot]) Guards().emplace(n.name, n.guard);
    }
    lib.missing = layerblend_bind(&lib.api, &Lookup, nullptr);
}

void* Library::Symbol(const char* name) const { return Lookup(nullptr, name); }

}  // namespace hostsim
