// A loadable library that is not the image-enhancement library: it exports
// none of its entry points.
extern "C" __attribute__((visibility("default"))) int NotAnImageLibrary()
{
    return 0;
}
