// Shell open: folders, files, web and mail links, through the desktop's handler.
#pragma once

#include <QUrl>

namespace zorvex::app {

class Shell {
public:
    virtual ~Shell() = default;
    virtual bool OpenUrl(const QUrl& url) = 0;
};

class DesktopShell : public Shell {
public:
    bool OpenUrl(const QUrl& url) override;
};

}  // namespace zorvex::app
