#pragma once

// The vocabulary that the schedule's view models and views share for a
// publication: its status, why it failed, and its kind.

#include <QMetaType>
#include <QObject>

namespace Model
{

// Enumerations only.
class Publication
{
    Q_GADGET

public:
    enum Status
    {
        None = -1,
        Posted = 0,
        Scheduled = 1,
        InProgress = 2,
        Expired = 3,
        NotPosted = 4,
    };
    Q_ENUM(Status)

    enum PostingError
    {
        NoError = -1,
        Network = 0,
        InvalidContent = 1,
        TimeIsUp = 2,
        Unknown = 3,
    };
    Q_ENUM(PostingError)
};

// The kind of a publication: 1 to 49 are post kinds, 50 and above stories.
class PublicationType
{
    Q_GADGET
    Q_PROPERTY(Type type READ type CONSTANT)
    Q_PROPERTY(bool isPost READ isPost CONSTANT)
    Q_PROPERTY(bool isStory READ isStory CONSTANT)

public:
    enum Type
    {
        Undefined = 0,
        Photo = 1,
        StoryPhoto = 50,
    };
    Q_ENUM(Type)

    PublicationType(Type type = Undefined) : type_(type) {}

    Type type() const { return type_; }
    bool isPost() const { return type_ > 0 && type_ < 50; }
    bool isStory() const { return type_ >= 50; }
    Q_INVOKABLE bool equals(Type other) const { return type_ == other; }
    Q_INVOKABLE bool equals(const PublicationType& other) const { return type_ == other.type_; }

private:
    Type type_;
};

} // namespace Model

Q_DECLARE_METATYPE(Model::PublicationType)
