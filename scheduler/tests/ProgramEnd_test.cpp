// The test program itself: a fault found as it ends, after every test
// passed (here a leak, reported at exit), reaches the output, while what
// the program logged during the passing tests stays hidden.
#include <cstdio>

#include <QObject>

#include "TestSupport.h"

namespace
{

class ProgramEndTest : public QObject
{
    Q_OBJECT

private slots:
    void passesAndLeavesALeak()
    {
        std::fprintf(stderr, "logged while the tests passed\n");
        char* volatile leaked = new char[48];
        leaked[0] = 'x';
        leaked = nullptr;
    }
};

} // namespace

SCHEDULER_TEST(ProgramEndTest)

#include "ProgramEnd_test.moc"
