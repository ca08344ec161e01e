#include "FontConfigurationLoad.h"

#ifdef __linux__

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

namespace {

using FcInitFunction = int (*)();

FcInitFunction fcInit = nullptr;
pthread_t loader;
bool loading = false;

void* Load(void*)
{
    // Safe beside Qt: fontconfig makes its configuration current once,
    // whichever thread asks first.
    fcInit();
    return nullptr;
}

}  // namespace

void StartLoadingFontConfiguration()
{
    if (loading)
        return;
    // Qt's own fontconfig, among the libraries loaded with Qt; none where Qt
    // uses another font system.
    fcInit = reinterpret_cast<FcInitFunction>(::dlsym(RTLD_DEFAULT, "FcInit"));
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (!fcInit || ::sched_getaffinity(0, sizeof cores, &cores) != 0 || CPU_COUNT(&cores) < 2)
        return;
    // A new thread starts on the core of the thread that made it and takes
    // turns with it there; on another core it runs beside the main thread.
    const int mainCore = ::sched_getcpu();
    if (mainCore >= 0)
        CPU_CLR(mainCore, &cores);
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setaffinity_np(&attributes, sizeof cores, &cores);
    loading = ::pthread_create(&loader, &attributes, Load, nullptr) == 0;
    ::pthread_attr_destroy(&attributes);
}

void AwaitFontConfiguration()
{
    if (!loading)
        return;
    ::pthread_join(loader, nullptr);
    loading = false;
}

#else

void StartLoadingFontConfiguration() {}

void AwaitFontConfiguration() {}

#endif
