import markUrl from '../assets/velmora-mark.png';
import { PRODUCT_NAME } from '../lib/labels';

export const ProductMark = ({ size = 40 }: { size?: number }) => (
  <img className="product-mark" src={markUrl} alt={PRODUCT_NAME} width={size} height={size} />
);
