#include "ui/TextCaches.h"

#include <QCoreApplication>
#include <QThread>

namespace orvel::ui {

namespace detail {

namespace {

std::unique_ptr<TextCaches>& liveCaches() {
    // An application never destroyed (tests and tools make one and keep it) still owns the
    // fonts at exit: the caches go with the process then, not before the font database.
    struct Holder {
        std::unique_ptr<TextCaches> caches;
        ~Holder() {
            if (QCoreApplication::instance()) (void)caches.release();
        }
    };
    static Holder holder;
    return holder.caches;
}

void destroyCaches() {
    liveCaches().reset();
}

}  // namespace

TextCaches& TextCaches::instance() {
    Q_ASSERT_X(!QCoreApplication::instance() ||
                   QThread::currentThread() == QCoreApplication::instance()->thread(),
               "TextCaches", "text is laid out and drawn on the UI thread only");
    std::unique_ptr<TextCaches>& live = liveCaches();
    if (!live) {
        live = std::make_unique<TextCaches>();
        // Run first thing in the application's destructor.
        qAddPostRoutine(destroyCaches);
    }
    return *live;
}

}  // namespace detail

void releaseTextCaches() {
    detail::TextCaches::instance().releaseTexts();
}

}  // namespace orvel::ui
