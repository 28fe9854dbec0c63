/*
 * Fetches promotions from a provider and hands them to listeners as displayable values with their
 * banner picture. Creation starts an asynchronous load of the feed; until that reports ready, the
 * provider is null and retrievals do nothing. A retrieval passes the run-count and interval gates,
 * asks the provider for a promotion, then either answers at once from the banner cache or
 * downloads the banner on a pool thread and finishes in the object's own thread. The cache, the
 * flags and the last retrieval time live in the private state, which the pool task never touches.
 */
#include "Feedback/Advertisement.h"

#include <QImage>
#include <QLocale>
#include <QMap>
#include <QPixmap>
#include <QWeakPointer>

#include <velquor/http/HttpDownloaderHelper.h>

#include "Base/Dispatch.h"
#include "Base/Logger.h"
#include "Base/Platform.h"
#include "Base/Pool.h"
#include "Feedback/RunLogger.h"
#include "details/Feedback.h"

namespace Feedback
{

namespace
{

// Weak, so publishing the object does not keep it alive: the caller of initialize() must hold the
// returned pointer, or instance() goes back to null.
QWeakPointer<Advertisement>& holder()
{
    static QWeakPointer<Advertisement> instance;
    return instance;
}

// One banner download.
struct InternalAd
{
    // True once the download succeeded, even if the body is empty or is no picture; the promotion
    // is then shown with a null banner.
    bool ok = false;
    boost::shared_ptr<velquor::advertisement::instance> promotion;
    // Decoded here, on the pool's thread: the window only turns it into a
    // pixmap.
    QImage banner;
};

// Runs on a pool thread, so it builds a QImage and leaves QPixmap, which belongs to the GUI
// thread, to showBanner(). A promotion without a banner address comes back with ok false and is
// therefore not shown.
InternalAd getAd(const velquor::http::HttpApplicationContext& context,
                 boost::shared_ptr<velquor::advertisement::instance> promotion)
{
    InternalAd result{false, promotion, {}};
    if (promotion->banner_url().empty())
        return result;
    velquor::http::HttpDownloaderHelper downloader(context);
    if (downloader.DownloadPage(promotion->banner_url(), false))
    {
        const velquor::http::HttpSimpleResponse response = downloader.GetResponse();
        const std::string& body = response.content;
        result.ok = true;
        if (!body.empty())
            result.banner = QImage::fromData(reinterpret_cast<const uchar*>(body.data()), int(body.size()));
    }
    return result;
}

// Takes each wide character as one UTF-16 unit, so a character above U+FFFF must arrive as a
// surrogate pair.
QString fromUtf16Units(const std::wstring& text)
{
    const std::u16string units(text.begin(), text.end());
    return QString::fromUtf16(units.data(), int(units.size()));
}

Ad makeAd(const velquor::advertisement::instance& promotion, const QPixmap& banner)
{
    return Ad{true, QString::fromStdString(promotion.id()), QString::fromStdString(promotion.url()),
              fromUtf16Units(promotion.text()), banner};
}

} // namespace

struct Advertisement::Impl
{
    boost::shared_ptr<velquor::advertisement::provider> provider;
    // Held by reference and also used by running banner downloads, so the context must outlive
    // this object and those tasks.
    velquor::http::HttpApplicationContext& context;
    // Banners by address. A null pixmap is stored too, so a picture that does not decode is not
    // downloaded again; a failed download leaves no entry and is tried again at a later retrieval.
    QMap<QString, QPixmap> cache;
    bool enabled = true;
    bool visible = true;
    // Null until the first retrieval passes the gates. It is not saved, so the interval starts
    // afresh with each run.
    QDateTime lastRetrieval;
    Options options;
};

Advertisement::Advertisement(velquor::http::HttpApplicationContext& context, const Options& options)
    : impl_(new Impl{{}, context, {}, true, true, QDateTime(), options})
{
    // Options may leave the clock and run count empty; filling them in here lets retreive() call
    // both without a test.
    if (!impl_->options.clock)
        impl_->options.clock = [] { return QDateTime::currentDateTime(); };
    if (!impl_->options.runCount)
        impl_->options.runCount = &RunLogger::runCount;
}

Advertisement::~Advertisement() = default;

QSharedPointer<Advertisement> Advertisement::initialize(velquor::http::HttpApplicationContext& context,
                                                        const QString& applicationId, const QString& version,
                                                        const QString& feedUrl, const Options& options)
{
    QSharedPointer<Advertisement> advertisement(new Advertisement(context, options));
    holder() = advertisement;
    if (feedUrl.isEmpty())
    {
        Base::Logger<FeedbackChannel, Advertisement>().write(
            QStringLiteral("no promotion feed address: promotions are off"), Base::Log::InfoLevel);
        return advertisement;
    }

    // "de_DE" gives language "de" and country "DE"; a name without an underscore, such as "C",
    // gives an empty country.
    const QStringList locale = QLocale::system().name().split(QLatin1Char('_'), Qt::KeepEmptyParts);
    const QString language = locale.value(0);
    const QString country = locale.size() > 1 ? locale.at(1) : QString();
    Advertisement* self = advertisement.data();
    // The callback is bound to the raw pointer, so it goes through the dispatcher with the object
    // as its context rather than running directly on the loader's thread.
    velquor::advertisement::provider::get_async(
        context, feedUrl.toStdString(), applicationId.toStdString(), Base::Platform::platform().toStdString(),
        version.toStdString(), country.toStdString(), language.toStdString(),
        Base::Dispatch::executableInContextThread(
            self, Base::Dispatch::bind(&Advertisement::processAdvertisment, self)));
    return advertisement;
}

Advertisement* Advertisement::instance()
{
    // The temporary strong reference ends with this statement, so the returned pointer stays valid
    // only while another owner lives.
    return holder().toStrongRef().data();
}

bool Advertisement::isEnabled() const
{
    return impl_->enabled;
}

void Advertisement::setEnabled(bool enabled)
{
    if (impl_->enabled == enabled)
        return;
    impl_->enabled = enabled;
    emit enabledChanged();
}

bool Advertisement::isVisible() const
{
    return impl_->visible;
}

void Advertisement::setVisible(bool visible)
{
    if (impl_->visible == visible)
        return;
    impl_->visible = visible;
    emit visibleChanged();
}

void Advertisement::processAdvertisment(velquor::advertisement::provider::State state,
                                        boost::shared_ptr<velquor::advertisement::provider> provider)
{
    if (state != velquor::advertisement::provider::Ready)
        return;
    // Stored before the signal, so a slot connected to initialized() can ask for a promotion
    // straight away.
    impl_->provider = std::move(provider);
    emit initialized();
}

// The gated entry. With promotions visible it works from the third run on, with them hidden from
// the tenth, each with its own minimum interval. The time elapsed must exceed the interval: with
// 60 seconds, a call after exactly 60 is ignored and one after 61 goes through.
void Advertisement::retreive(const QString& context)
{
    if (!impl_->enabled)
        return;
    const int runs = impl_->options.runCount();
    if (runs <= 2)
        return;
    std::chrono::seconds interval = impl_->options.visibleInterval;
    if (!impl_->visible)
    {
        if (runs <= 9)
            return;
        interval = impl_->options.hiddenInterval;
    }
    const QDateTime now = impl_->options.clock();
    // A clock set back gives a negative span and waits too.
    if (impl_->lastRetrieval.isValid() && impl_->lastRetrieval.secsTo(now) <= interval.count())
        return;
    // Set before the outcome is known, so an attempt with no provider yet or no matching promotion
    // uses up the interval as well.
    impl_->lastRetrieval = now;
    retreiveIgnoringRestrictions(context);
}

void Advertisement::retreiveIgnoringRestrictions(const QString& context)
{
    if (!impl_->provider)
        return;
    const auto promotion = impl_->provider->advertise(context.toStdString());
    if (!promotion)
        return;
    const QString key = QString::fromStdString(promotion->banner_url());
    const auto cached = impl_->cache.constFind(key);
    // A cached banner is answered synchronously, before this call returns; otherwise the signal
    // comes later. Two retrievals of one banner before the first arrives both download it, since
    // only showBanner() fills the cache.
    if (cached != impl_->cache.constEnd())
    {
        if (impl_->enabled)
            emit retreived(makeAd(*promotion, cached.value()));
        return;
    }
    // Dropped when this object is gone before the banner arrives.
    const auto show =
        Base::Dispatch::executableInContextThread(this,
                                                  [this](const InternalAd& result)
                                                  {
                                                      if (!result.ok || !result.promotion)
                                                          return;
                                                      showBanner(*result.promotion, result.banner);
                                                  });
    // The task captures the context and the promotion but not this object, which may be destroyed
    // while the download runs.
    Base::Pool::start([&context = impl_->context, promotion, show] { show(getAd(context, promotion)); });
}

void Advertisement::showBanner(const velquor::advertisement::instance& promotion, const QImage& image)
{
    const QPixmap banner = QPixmap::fromImage(image);
    impl_->cache.insert(QString::fromStdString(promotion.banner_url()), banner);
    // Tested again because promotions may have been switched off during the download; the banner
    // is kept in the cache either way.
    if (impl_->enabled)
        emit retreived(makeAd(promotion, banner));
}

} // namespace Feedback
