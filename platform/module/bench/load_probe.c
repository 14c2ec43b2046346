/* Loads one shared object, as the suite loads a library by name (dlopen,
   RTLD_NOW | RTLD_LOCAL), in a process that has loaded nothing else, and
   writes what that cost: "<seconds> <kilobytes the resident set grew>
   <shared objects it brought in>". */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

static long ResidentKilobytes(void)
{
    FILE* statm = fopen("/proc/self/statm", "r");
    long size = 0;
    long resident = 0;
    if (!statm)
    {
        return -1;
    }
    if (fscanf(statm, "%ld %ld", &size, &resident) != 2)
    {
        resident = -1;
    }
    fclose(statm);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

static int CountObject(struct dl_phdr_info* info, size_t size, void* count)
{
    (void)info;
    (void)size;
    ++*(int*)count;
    return 0;
}

static int LoadedObjects(void)
{
    int count = 0;
    dl_iterate_phdr(CountObject, &count);
    return count;
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s <shared object>\n", argv[0]);
        return 2;
    }
    const int objectsBefore = LoadedObjects();
    const long before = ResidentKilobytes();
    struct timespec start;
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!handle)
    {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const long after = ResidentKilobytes();
    printf("%.9f %ld %d\n",
           (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9,
           after - before, LoadedObjects() - objectsBefore);
    return 0;
}
