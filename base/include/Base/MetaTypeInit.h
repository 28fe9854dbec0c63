#pragma once

// Registers the framework's meta types during static initialisation, so
// that queued connections and QVariants can carry them before main runs.
// Every file that includes this header holds one instance; the first one
// constructed does the work.

namespace Base
{

class MetaTypeInit
{
public:
    MetaTypeInit();
    ~MetaTypeInit();

private:
    static int initCount;
};

static MetaTypeInit metaTypeInit;

} // namespace Base
