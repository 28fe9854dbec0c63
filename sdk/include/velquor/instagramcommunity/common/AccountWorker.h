#pragma once

// One worker an account's context owns but whose class lives in an area above
// the accounts: the object by its own type, which the context hands out to
// those areas, and by the calls the context makes on it. Both point to the
// one object; whoever makes the worker fills both.

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

template <class Worker, class Control> struct AccountWorker
{
    boost::shared_ptr<Worker> worker;
    boost::shared_ptr<Control> control;
};

} // namespace instagramcommunity
} // namespace velquor
