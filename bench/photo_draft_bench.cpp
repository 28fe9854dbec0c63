// Command-line driver for photo_draft_vs_djpeg.sh, and the caption check
// beside Qt's regular expressions.
//   photo_draft_bench draft <in.jpg> <out.jpg>   one photo through a draft
//                                                (decode, check, JPEG bytes
//                                                for the engine)
//   photo_draft_bench pairs <in.jpg> <out.jpg> [runs]
//                                                the same in this process
//                                                against `djpeg | cjpeg` run
//                                                from it, in turns: the time
//                                                a photo holds the GUI up,
//                                                without the program's start
//   photo_draft_bench rss <in.jpg> <count>       that many drafts of the photo
//                                                held at once; prints the peak
//                                                RSS in KiB
//   photo_draft_bench caption [runs]             setCaption on 2,200
//                                                characters against
//                                                QRegularExpression with the
//                                                caption rules' patterns

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSharedPointer>

#include <Base/Qml/ImageProvider.h>

#include "Scheduler/ViewModel/AddPostViewModel.h"
#include "Scheduler/ViewModel/PhotoDraftViewModel.h"

using ViewModel::AddPostViewModel;
using ViewModel::PhotoDraftViewModel;
using Clock = std::chrono::steady_clock;

namespace
{

QSharedPointer<Base::Qml::ImageProvider> provider()
{
    return QSharedPointer<Base::Qml::ImageProvider>::create(Qt::KeepAspectRatio);
}

// The draft decodes on a pool thread: the photo is there once loading
// ends without an error.
bool load(PhotoDraftViewModel& photo, const char* path)
{
    if (!photo.setImage(QString::fromLocal8Bit(path)))
        return false;
    if (photo.isLoading())
    {
        QEventLoop loop;
        QObject::connect(&photo, &PhotoDraftViewModel::loadingChanged, &loop,
                         [&]
                         {
                             if (!photo.isLoading())
                                 loop.quit();
                         });
        loop.exec();
    }
    if (photo.error() != PhotoDraftViewModel::NoError || !photo.isReady())
    {
        std::fprintf(stderr, "the draft refused %s (error %d)\n", path, int(photo.error()));
        return false;
    }
    return true;
}

int draft(const char* in, const char* out)
{
    PhotoDraftViewModel photo(velquor::instagramcommunity::PostType::Story, provider());
    if (!load(photo, in))
        return 1;
    const auto publication = photo.sdkPublication();
    if (!publication.data || publication.data->empty())
        return 1;
    QFile file(QString::fromLocal8Bit(out));
    return file.open(QIODevice::WriteOnly) &&
                   file.write(reinterpret_cast<const char*>(publication.data->data()),
                              static_cast<qint64>(publication.data->size())) ==
                       static_cast<qint64>(publication.data->size())
               ? 0
               : 1;
}

double median(std::vector<double> values);

// posix_spawn rather than system(): a fork of this process, with its
// libraries mapped, would cost the other side more than its own work.
bool runShell(const std::string& command)
{
    const char* const args[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(args), environ) != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int pairs(const char* in, const char* out, int runs)
{
    const std::string theirs =
        std::string("djpeg '") + in + "' | cjpeg -quality 75 -outfile '" + out + ".cjpeg'";
    std::vector<double> ours, yardstick, ratios;
    for (int run = 0; run < runs; ++run)
    {
        auto start = Clock::now();
        if (draft(in, out) != 0)
            return 1;
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        if (!runShell(theirs))
            return 1;
        yardstick.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ratios.push_back(ours.back() / yardstick.back());
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "per photo in the process: ours %.1f ms (%.1f-%.1f), djpeg|cjpeg %.1f ms (%.1f-%.1f), ratio %.2f "
        "(p25-p75 %.2f-%.2f), %d runs each\n",
        median(ours), *std::min_element(ours.begin(), ours.end()),
        *std::max_element(ours.begin(), ours.end()), median(yardstick),
        *std::min_element(yardstick.begin(), yardstick.end()),
        *std::max_element(yardstick.begin(), yardstick.end()), median(ratios), ratios[ratios.size() / 4],
        ratios[ratios.size() * 3 / 4], runs);
    return 0;
}

int rss(const char* in, int count)
{
    const auto images = provider();
    std::vector<std::unique_ptr<PhotoDraftViewModel>> drafts;
    for (int i = 0; i < count; ++i)
    {
        drafts.push_back(
            std::make_unique<PhotoDraftViewModel>(velquor::instagramcommunity::PostType::Story, images));
        if (!load(*drafts.back(), in))
            return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d drafts: peak RSS %ld KiB\n", count, usage.ru_maxrss);
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct QtFindings
{
    long tags = 0;
    long users = 0;
    long flags = 0;
};

// The three patterns of the caption rules over the same text, with its
// UTF-8 length: what a view would do with Qt alone.
void qtCaptionCheck(const QString& text, QtFindings& findings)
{
    static const QRegularExpression hashtags(QStringLiteral("#([^ \\f\\n\\r\\t\\v#@]+)"));
    static const QRegularExpression mentions(QStringLiteral("(?:\\s|^)@([^ \\f\\n\\r\\t\\v#@]+)"));
    static const QRegularExpression repeats(QStringLiteral("(.{2}?)\\1{25,}|(.)\\2{50,}"));
    int found = text.toUtf8().size() > 2200 ? 1 : 0;
    int tags = 0;
    for (auto it = hashtags.globalMatch(text); it.hasNext(); it.next())
        ++tags;
    int users = 0;
    for (auto it = mentions.globalMatch(text); it.hasNext(); it.next())
        ++users;
    if (tags > 30)
        found |= 2;
    if (users > 5)
        found |= 4;
    if (repeats.match(text).hasMatch())
        found |= 8;
    findings.tags += tags;
    findings.users += users;
    findings.flags |= found;
}

int caption(int runs)
{
    // A long caption with 30 hashtags, a few mentions and mixed scripts, as
    // typed: every keystroke sets the whole text again.
    QString tail;
    for (int i = 0; i < 30; ++i)
        tail += QStringLiteral(" #t%1").arg(i);
    tail += QStringLiteral(" @anna @ben");
    QString text;
    for (int i = 0; text.size() < 2200; ++i)
        text += QString::fromUtf8(i % 3 == 0 ? "Утро над гаванью, " : "morning light over the bay ");
    text = text.left(2199 - tail.size()) + tail;
    const QString typed[2] = {text + 'a', text + 'b'};

    AddPostViewModel editor(nullptr, provider());
    constexpr int keystrokes = 50;
    std::vector<double> ours, theirs;
    QtFindings findings;
    for (int run = 0; run < runs; ++run)
    {
        auto start = Clock::now();
        for (int k = 0; k < keystrokes; ++k)
            editor.setCaption(typed[k % 2]);
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / keystrokes);
        start = Clock::now();
        for (int k = 0; k < keystrokes; ++k)
            qtCaptionCheck(typed[k % 2], findings);
        theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
                         keystrokes);
    }
    // Both did the work: ours took the text and found nothing to refuse;
    // Qt counted the 30 hashtags and 2 mentions every time.
    const long checks = long(keystrokes) * runs;
    if (editor.caption().size() != 2200 || editor.captionError() != AddPostViewModel::NoError ||
        findings.tags != 30 * checks || findings.users != 2 * checks || (findings.flags & ~1L) != 0)
    {
        std::fprintf(stderr, "caption check did not run as expected\n");
        return 1;
    }
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(ours[i] / theirs[i]);
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "caption of 2200 characters, per keystroke: ours %.3f ms (%.3f-%.3f), QRegularExpression %.3f ms "
        "(%.3f-%.3f), ratio %.2f (p25-p75 %.2f-%.2f), %d runs of %d keystrokes\n",
        median(ours), *std::min_element(ours.begin(), ours.end()),
        *std::max_element(ours.begin(), ours.end()), median(theirs),
        *std::min_element(theirs.begin(), theirs.end()), *std::max_element(theirs.begin(), theirs.end()),
        median(ratios), ratios[ratios.size() / 4], ratios[ratios.size() * 3 / 4], runs, keystrokes);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    const char* command = argc > 1 ? argv[1] : "";
    if (std::strcmp(command, "draft") == 0 && argc == 4)
        return draft(argv[2], argv[3]);
    if (std::strcmp(command, "pairs") == 0 && (argc == 4 || argc == 5))
        return pairs(argv[2], argv[3], std::max(10, argc > 4 ? std::atoi(argv[4]) : 10));
    if (std::strcmp(command, "rss") == 0 && argc == 4)
        return rss(argv[2], std::atoi(argv[3]));
    if (std::strcmp(command, "caption") == 0)
        return caption(std::max(10, argc > 2 ? std::atoi(argv[2]) : 20));
    std::fprintf(stderr,
                 "usage: photo_draft_bench draft <in.jpg> <out.jpg> | pairs <in.jpg> <out.jpg> [runs] | "
                 "rss <in.jpg> <count> | caption [runs]\n");
    return 2;
}
