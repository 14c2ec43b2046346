/* The anchor of the load benchmark: a shared object with nothing to load. */

__attribute__((visibility("default"))) int LoadAnchor(void)
{
    return 1;
}
