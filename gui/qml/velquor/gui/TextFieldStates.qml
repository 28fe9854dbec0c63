import QtQuick 2.15

// The content states a text field can show.
QtObject {
    enum ContentStates {
        DefaultState = 0,
        LoadingState = 1,
        ErrorState = 2
    }
}
