#include "GridTestSupport.h"

void registerGridTestParts()
{
    static const bool registered = [] {
        SubViewClass::registerClass<GridPartA>();
        SubViewClass::registerClass<GridPartB>();
        SubViewClass::registerClass<GridPartC>();
        SubViewClass::registerClass<GridPartD>();
        return true;
    }();
    (void)registered;
}

#include "moc_GridTestSupport.cpp"
