export const ProductName = 'Vormu Talisbern - Lobby';
