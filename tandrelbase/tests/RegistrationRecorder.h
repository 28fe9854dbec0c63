#pragma once

// Records the registrations a program makes with Qt's meta-type system and
// with QML, where they reach Qt: the functions Qt's registration templates
// end in are defined here again, record the call and hand it on to Qt. Linked
// into a test program, it sees that program's registrations; preloaded into
// the real program (the registration_recorder module), it writes them to
// the file named by REGISTRATION_RECORD. Nothing in the program under test
// knows of it.

#include <sstream>
#include <string>
#include <vector>

namespace RegistrationRecorder
{

struct Call
{
    // "static" before the application object exists, "construction" while
    // it is built (its pre-routines), "main" after.
    std::string phase;
    // "name": a meta type's name (qRegisterMetaType with a name); QML:
    // "type", "uncreatable", "meta-object", "singleton"; "other".
    std::string kind;
    std::string module; // QML: "<uri> <major>.<minor>"
    std::string name;   // as Qt keeps it: normalised for "name"
    // "name": the meta type the call names; QML: the class.
    std::string type;
    // "name": the meta type the name denotes after the call (Qt keeps the
    // first binding of a name).
    std::string holder;
    std::string message; // the refusal of an uncreatable type
    std::string caller;  // the file of the calling code

    // One line of tab-separated fields.
    std::string line() const
    {
        std::string joined;
        for (const std::string* part : {&phase, &kind, &module, &name, &type, &holder, &message, &caller})
        {
            if (!joined.empty() || part != &phase)
                joined += '\t';
            for (char c : *part)
                joined += c == '\t' || c == '\n' ? ' ' : c;
        }
        return joined;
    }

    static Call parse(const std::string& line)
    {
        Call call;
        std::istringstream in(line);
        for (std::string* part : {&call.phase, &call.kind, &call.module, &call.name, &call.type, &call.holder,
                                  &call.message, &call.caller})
            std::getline(in, *part, '\t');
        return call;
    }
};

// Every call seen in this process so far.
std::vector<Call> recorded();

// Called with each call as it is recorded (the preloaded module writes them
// out).
using Sink = void (*)(const Call&);
void setSink(Sink sink);

} // namespace RegistrationRecorder
