#include <velquor/http/BackgroundMd5Stream.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

namespace velquor
{
namespace
{

// Bytes gathered before they are handed over: one hand-over (and at most one
// wake-up of either thread) per block, not per network read.
constexpr std::size_t kBlock = 256u << 10;
constexpr std::size_t kBlocks = BackgroundMd5Stream::kQueueLimit / kBlock;

class Md5Stream final : public detail::Md5Forwarding<HashOutputStream>
{
public:
    explicit Md5Stream(OutputStreamPtr inner) : Md5Forwarding(std::move(inner))
    {
        gathering_.reserve(kBlock);
        worker_ = std::thread([this] { digestQueued(); });
    }

    ~Md5Stream() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        queued_.notify_all();
        worker_.join();
    }

    std::vector<unsigned char> hash() override
    {
        if (!gathering_.empty())
            handOver();
        std::unique_lock<std::mutex> lock(mutex_);
        writerWaiting_ = true;
        taken_.wait(lock, [&] { return pending_.empty() && !digesting_; });
        writerWaiting_ = false;
        md5_context copy = state_;
        std::vector<unsigned char> digest(16);
        md5_finish(&copy, digest.data());
        return digest;
    }

private:
    // Queues the bytes for the worker, a block at a time.
    void digest(unsigned int size, const char* data) override
    {
        for (std::size_t done = 0; done < size;)
        {
            const std::size_t part = std::min<std::size_t>(size - done, kBlock - gathering_.size());
            gathering_.insert(gathering_.end(), data + done, data + done + part);
            done += part;
            if (gathering_.size() == kBlock)
                handOver();
        }
    }

    void handOver()
    {
        std::vector<char> block;
        block.reserve(kBlock);
        block.swap(gathering_);
        std::unique_lock<std::mutex> lock(mutex_);
        writerWaiting_ = true;
        taken_.wait(lock, [&] { return pending_.size() < kBlocks; });
        writerWaiting_ = false;
        pending_.push_back(std::move(block));
        if (workerWaiting_)
            queued_.notify_one();
    }

    void digestQueued()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;)
        {
            workerWaiting_ = true;
            queued_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            workerWaiting_ = false;
            // A stream given up drops what is still queued.
            if (stopping_)
                return;
            std::vector<char> block = std::move(pending_.front());
            pending_.pop_front();
            digesting_ = true;
            if (writerWaiting_)
                taken_.notify_one();
            // The state is the worker's alone while it digests: hash()
            // waits for the queue to empty and the digesting to end.
            lock.unlock();
            md5_append(&state_, block.data(), static_cast<int>(block.size()));
            lock.lock();
            digesting_ = false;
            if (writerWaiting_)
                taken_.notify_one();
        }
    }

    // The writer's bytes not yet handed over; the writer's thread alone.
    std::vector<char> gathering_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable taken_;
    std::deque<std::vector<char>> pending_;
    bool digesting_ = false;
    bool workerWaiting_ = false;
    bool writerWaiting_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace

boost::shared_ptr<HashOutputStream> BackgroundMd5Stream::create(OutputStreamPtr inner)
{
    return boost::make_shared<Md5Stream>(std::move(inner));
}

} // namespace velquor
