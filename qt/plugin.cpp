/* The Qt image plugin of BIN pictures: every Qt program that reads pictures
 * through QImageReader (Gwenview, Dolphin's thumbnails, Krita...) gets them
 * as the viewer shows them. A picture is known by its content, whatever its
 * name; the name's "bin" only says which plugin to ask first. */
#include <QImageIOPlugin>

#include "qt/binhandler.h"

class OruBinPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "oru-bin.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device,
                            const QByteArray &format = QByteArray()) const override;
};

QImageIOPlugin::Capabilities OruBinPlugin::capabilities(QIODevice *device,
                                                        const QByteArray &format) const
{
    if (!format.isEmpty() && format != "bin")
        return {};
    /* Asked of the format alone (the list of readable formats). */
    if (device == nullptr)
        return format == "bin" ? CanRead : Capabilities();
    /* A file named .bin is often not a picture: the content decides, by
     * the type's magic, or by the reader's checks for a file named so. */
    if (!device->isOpen() || !device->isReadable())
        return {};
    if (OruBinHandler::canRead(device) || (format == "bin" && OruBinHandler::isPicture(device)))
        return CanRead;
    return {};
}

QImageIOHandler *OruBinPlugin::create(QIODevice *device, const QByteArray &format) const
{
    OruBinHandler *handler = new OruBinHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("bin") : format);
    return handler;
}

#include "plugin.moc"
